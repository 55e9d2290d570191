// The page the agent's wake run opens: it hands the fragment it was opened with (the
// wake token) to the test's loopback listener.

fetch(chrome.runtime.getURL("listener.json"))
  .then((response) => response.json())
  .then((listener) =>
    fetch(listener.address + "/wake", {
      method: "POST",
      headers: {"Content-Type": "application/json"},
      body: JSON.stringify({extension: chrome.runtime.id, fragment: location.hash}),
    }));
