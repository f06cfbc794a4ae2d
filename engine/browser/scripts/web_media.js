function (limit) {
  const orNull = (value) => (value === undefined || value === null || value === '' ? null : String(value));
  return Array.from(document.querySelectorAll('video,audio,source,img,picture source'))
    .slice(0, limit)
    .map((element) => ({
      tag: element.tagName.toLowerCase(),
      src: orNull(element.currentSrc) || orNull(element.src) || orNull(element.getAttribute('src')) ||
        orNull(element.getAttribute('srcset')),
      type: orNull(element.getAttribute('type')),
      poster: orNull(element.poster),
      alt: element.alt === undefined || element.alt === null ? null : String(element.alt),
    }))
    .filter((media) => media.src !== null && media.src !== '');
}
