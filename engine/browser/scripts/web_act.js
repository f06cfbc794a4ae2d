function (selector, expectedLabel, expectedRole, verb, value, perform) {
  const element = this;
  const matches = document.querySelectorAll(selector);
  if (!element.isConnected || element.ownerDocument !== document) {
    return { ok: false, error: matches.length === 1 ? 'node_replaced' : 'node_detached' };
  }
  if (matches.length !== 1) return { ok: false, error: 'selector_ambiguity', count: matches.length };
  if (matches[0] !== element) return { ok: false, error: 'node_replaced' };
  const label = labelOf(element);
  if (label !== expectedLabel) return { ok: false, error: 'label_changed', label: label };
  const role = roleOf(element);
  if (role !== expectedRole) return { ok: false, error: 'role_changed', role: role };
  const rect = element.getBoundingClientRect();
  const style = getComputedStyle(element);
  if (rect.width <= 0 || rect.height <= 0 || style.visibility === 'hidden' ||
      style.display === 'none') {
    return { ok: false, error: 'not_visible' };
  }
  if (element.disabled === true || element.getAttribute('aria-disabled') === 'true') {
    return { ok: false, error: 'disabled' };
  }
  const tag = element.localName;
  const editable = element.isContentEditable === true;
  const settable = (tag === 'input' && element.type !== 'file') || tag === 'textarea' ||
      tag === 'select' || editable;
  if ((verb === 'click' && typeof element.click !== 'function') || (verb === 'set' && !settable)) {
    return { ok: false, error: 'action_unsupported', verb: verb };
  }
  if (!perform) return { ok: true, verb: verb, verified: false };
  if (verb === 'set') {
    element.focus();
    if (editable) {
      element.textContent = value;
    } else {
      element.value = value;
    }
    element.dispatchEvent(new Event('input', { bubbles: true }));
    element.dispatchEvent(new Event('change', { bubbles: true }));
    const observed = editable ? element.textContent : element.value;
    return { ok: true, verb: 'set', value: observed, verified: observed === value };
  }
  element.click();
  return { ok: true, verb: 'click', verified: false };
}
