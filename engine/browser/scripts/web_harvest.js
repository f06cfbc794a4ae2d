function (selector, limit) {
  const nonEmpty = (value) => (value === undefined || value === null || value === '' ? null : String(value));
  return Array.from(document.querySelectorAll(selector)).slice(0, limit).map((element, index) => ({
    index: index,
    tag: element.tagName.toLowerCase(),
    text: elementText(element),
    href: nonEmpty(element.href),
    title: nonEmpty(element.getAttribute('title')),
    aria: nonEmpty(element.getAttribute('aria-label')),
  }));
}
