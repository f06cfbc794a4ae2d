async function (count, bodyMaxBytes) {
  const entries = performance.getEntriesByType('resource');
  const rows = [];
  for (const entry of entries.slice(Math.max(0, entries.length - count))) {
    const row = {
      name: entry.name,
      initiatorType: entry.initiatorType,
      startTime: entry.startTime,
      duration: entry.duration,
      transferSize: entry.transferSize,
      encodedBodySize: entry.encodedBodySize,
      decodedBodySize: entry.decodedBodySize,
    };
    try {
      const url = new URL(entry.name, location.href);
      if (url.origin !== location.origin) {
        rows.push(Object.assign(row, { body: null, body_reason: 'cross_origin' }));
        continue;
      }
      const response = await fetch(url.href, {
        method: 'GET', credentials: 'include', cache: 'force-cache', redirect: 'follow',
      });
      const bytes = new Uint8Array(await response.arrayBuffer());
      const kept = bytes.subarray(0, bodyMaxBytes);
      let binary = '';
      for (let at = 0; at < kept.length; at += 8192) {
        binary += String.fromCharCode.apply(null, kept.subarray(at, at + 8192));
      }
      rows.push(Object.assign(row, {
        status: response.status,
        contentType: response.headers.get('content-type'),
        body: {
          encoding: 'base64',
          data: btoa(binary),
          bytes: kept.length,
          source_bytes: bytes.length,
          truncated: kept.length < bytes.length,
        },
      }));
    } catch (error) {
      rows.push(Object.assign(row, { body: null, body_reason: cutText(String(error), 500) }));
    }
  }
  return rows;
}
