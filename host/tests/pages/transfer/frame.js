// Tries the page's tokens from another origin and posts back what each attempt answered.
const attempt = async (url, init) => {
  try {
    const response = await fetch(url, init);
    return `${response.status} ${await response.text()}`;
  } catch (err) {
    return `refused: ${err && err.message ? err.message : err}`;
  }
};
window.addEventListener('message', async (event) => {
  const { read, write } = event.data;
  const base = 'lumatrope://localhost/.transfer/';
  const results = [
    await attempt(`${base}${read}?offset=0`),
    await attempt(`${base}${write}?offset=0`, { method: 'PUT', body: new Uint8Array([9, 9, 9]) }),
    await attempt(`${base}${write}?offset=0`, { method: 'POST', body: 'abc', headers: { 'Content-Type': 'text/plain' } }),
    await attempt(`${base}${write}?offset=0`, { method: 'PUT', body: new Blob([new Uint8Array(3)]) }),
  ];
  window.parent.postMessage(results, '*');
});
window.parent.postMessage('ready', '*');
