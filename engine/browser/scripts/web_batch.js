function (queries) {
  const valueOf = (element, attribute) => {
    if (attribute === 'text') return elementText(element);
    if (attribute === 'html') return cutText(String(element.innerHTML || ''), 10000);
    const value = element.getAttribute(attribute.slice(5));
    return value === null ? null : value;
  };
  const result = {};
  for (const query of queries) {
    const elements = Array.from(document.querySelectorAll(query.selector)).slice(0, 1000);
    if (query.all) {
      result[query.name] = elements.map((element) => valueOf(element, query.attribute));
    } else {
      result[query.name] = elements.length ? valueOf(elements[0], query.attribute) : null;
    }
  }
  return result;
}
