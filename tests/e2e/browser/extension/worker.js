// Asks the test's loopback listener what to send, sends it to the agent through the
// browser's own native messaging, and hands back what came of it, until told to stop.
// The test writes listener.json next to this file: the listener's address, and whether
// this copy serves the test's questions (the copy in the browser that the agent wakes
// does not). It also adds the "key" that fixes this extension's id to manifest.json.

const host = "vn.kelvora.windows";

async function listener() {
  const response = await fetch(chrome.runtime.getURL("listener.json"));
  return response.json();
}

async function post(address, path, body) {
  const response = await fetch(address + path, {
    method: "POST",
    headers: {"Content-Type": "application/json"},
    body: JSON.stringify(body),
  });
  return response.json();
}

function sendNative(message) {
  return new Promise((resolve) => {
    chrome.runtime.sendNativeMessage(host, message, (answer) => {
      const error = chrome.runtime.lastError;
      resolve(error ? {error: error.message} : {answer: answer});
    });
  });
}

async function serve() {
  const {address, serve: serves} = await listener();
  if (!serves) return;
  const me = {extension: chrome.runtime.id};
  let step = await post(address, "/next", me);
  while (!step.done) {
    // An extension call keeps the worker from being ended as idle while it waits.
    await chrome.runtime.getPlatformInfo();
    const outcome = step.message ? await sendNative(step.message) : {};
    step = await post(address, "/next", {...me, step: step.step, ...outcome});
  }
}

serve().catch((error) => {
  listener()
    .then(({address}) => post(address, "/failed", {extension: chrome.runtime.id, error: String(error)}))
    .catch(() => {});
});
