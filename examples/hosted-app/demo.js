// The demo app's one script: it shows what the shell gives a hosted page and
// reports it to the demo server, whose log the end-to-end test reads.
(function () {
  'use strict';

  var marker = window.__DUVIDOZAD_DESKTOP__;
  var inShell = typeof marker === 'string';
  var route = location.pathname + location.search;

  var markerText = document.getElementById('marker');
  markerText.textContent = inShell ? '"' + marker + '"' : 'undefined';
  markerText.dataset.state = inShell ? 'set' : 'unset';
  document.getElementById('marker-note').textContent = inShell
    ? 'Running inside the desktop shell.'
    : 'Not set: this is an ordinary browser.';
  document.getElementById('route').textContent = route;

  fetch('/__demo/seen?path=' + encodeURIComponent(route) +
        '&marker=' + encodeURIComponent(inShell ? marker : '')).catch(function () {});

  // A shell path with spaces or quotes still pastes as one word.
  function quote(word) {
    return /^[A-Za-z0-9_\/.:=+-]+$/.test(word) ? word : "'" + word.replace(/'/g, "'\\''") + "'";
  }

  function copy(input, button) {
    var done = function () {
      button.textContent = 'COPIED';
      setTimeout(function () { button.textContent = 'COPY'; }, 1500);
    };
    input.select();
    if (navigator.clipboard && navigator.clipboard.writeText) {
      navigator.clipboard.writeText(input.value).then(done, function () {
        if (document.execCommand('copy')) done();
      });
    } else if (document.execCommand('copy')) {
      done();
    }
  }

  function fillLinks(shell) {
    var items = document.querySelectorAll('#links li');
    for (var i = 0; i < items.length; i++) {
      var link = items[i].dataset.link;
      items[i].textContent = '';
      var anchor = document.createElement('a');
      anchor.href = link;
      anchor.textContent = link;
      anchor.className = 'scheme-link';
      var input = document.createElement('input');
      input.readOnly = true;
      input.value = quote(shell) + " '" + link + "'";
      var button = document.createElement('button');
      button.type = 'button';
      button.textContent = 'COPY';
      button.addEventListener('click', copy.bind(null, input, button));
      var command = document.createElement('div');
      command.className = 'command';
      command.append(input, button);
      items[i].append(anchor, command);
    }
  }

  fetch('/__demo/info').then(function (r) { return r.json(); })
    .then(function (info) { fillLinks(info.shell || 'duvidozad-desktop'); })
    .catch(function () { fillLinks('duvidozad-desktop'); });

  // The shell's web view cannot load its own scheme; say so instead of
  // leaving the click without an answer.
  document.addEventListener('click', function (event) {
    var anchor = event.target.closest && event.target.closest('a.scheme-link');
    if (!anchor || !inShell) return;
    event.preventDefault();
    document.getElementById('link-hint').hidden = false;
  });

  // What a browser tab gives a page, asked for the way a page asks.
  var tabState = document.getElementById('tab-state');
  function say(text) { tabState.textContent = text; }
  document.getElementById('notify').addEventListener('click', function () {
    Notification.requestPermission().then(function (answer) {
      if (answer !== 'granted') { say('Notifications: ' + answer + '.'); return; }
      var notice = new Notification('The Zarvio demo', { body: 'A message from the demo app.' });
      notice.onclick = function () { say('You clicked the notification.'); };
      say('Notification sent.');
    });
  });
  document.getElementById('camera').addEventListener('click', function () {
    navigator.mediaDevices.getUserMedia({ video: true }).then(function (stream) {
      say('Camera: ' + stream.getVideoTracks()[0].label + '.');
      stream.getTracks().forEach(function (track) { track.stop(); });
    }, function (error) { say('Camera: ' + error.name + '.'); });
  });
  document.getElementById('popup').addEventListener('click', function () {
    window.open('/popup.html', 'signin', 'width=480,height=360');
  });
  window.addEventListener('message', function (event) {
    if (event.origin === location.origin) say('The popup said: ' + event.data);
  });

  var stopState = document.getElementById('stop-state');
  document.getElementById('stop').addEventListener('click', function () {
    fetch('/__demo/stop', { method: 'POST' }).then(function () {
      stopState.textContent = 'The demo server has stopped. The shell restarts without it.';
    }, function () {
      stopState.textContent = 'The demo server is not answering any more.';
    });
  });
})();
