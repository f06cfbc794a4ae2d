function () {
  const selectorOf = (element) => {
    if (element.id) {
      const byId = '#' + CSS.escape(element.id);
      if (document.querySelectorAll(byId).length === 1) return byId;
    }
    const steps = [];
    let node = element;
    while (node && node.nodeType === Node.ELEMENT_NODE && node !== document.documentElement) {
      let step = node.tagName.toLowerCase();
      const parent = node.parentElement;
      if (parent) {
        const same = Array.from(parent.children).filter((c) => c.tagName === node.tagName);
        if (same.length > 1) step += ':nth-of-type(' + (same.indexOf(node) + 1) + ')';
      }
      steps.unshift(step);
      node = parent;
    }
    return 'html>' + steps.join('>');
  };
  return Array.from(this, (element) => {
    const rect = element.getBoundingClientRect();
    return {
      selector: selectorOf(element),
      label: labelOf(element),
      role: roleOf(element),
      enabled: !(element.disabled === true || element.getAttribute('aria-disabled') === 'true'),
      frame: { x: rect.x, y: rect.y, width: rect.width, height: rect.height },
    };
  });
}
