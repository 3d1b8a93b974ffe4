// The page's one script: pairs with the token from the address's fragment,
// shows the lines from the event stream (every change, whoever made it) and
// turns taps into the program's actions. A held button renews its hold every
// half second; the program lets go of a hold that is not renewed for 2 s.
'use strict';

const RENEW_MS = 500;
const RETRY_MS = 2000;

const lines = document.getElementById('lines');
const statusLine = document.getElementById('status');
const portLine = document.getElementById('port');
const pairing = document.getElementById('pair');

let shape = '';          // the lines' kinds and names the controls were made for
let source = null;       // the event stream
let retry = 0;           // the timer of the next attempt to connect
const holds = new Map(); // bit -> the timer renewing its hold

function post(path, body) {
  return fetch(path, {
    method: 'POST',
    body: body || '',
    credentials: 'same-origin',
    headers: {'Content-Type': 'text/plain'},
    keepalive: true,
  });
}

function say(text, offline) {
  statusLine.textContent = text;
  document.body.classList.toggle('offline', offline);
}

async function pair() {
  const match = location.hash.match(/^#token=([A-Za-z0-9_-]+)$/);
  if (!match)
    return;
  // The token leaves the address bar and the history at once.
  history.replaceState(null, '', location.pathname + location.search);
  try {
    const answer = await post('/api/pair', match[1]);
    if (answer.status !== 204)
      say('The pairing code was not taken: run ostrelctl web for a new one.', true);
  } catch (e) {
    say('Cannot reach Ostrel to pair.', true);
  }
}

function element(tag, attributes, ...children) {
  const made = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes))
    made.setAttribute(name, value);
  made.append(...children);
  return made;
}

function nameOf(line) {
  return element('span', {class: 'name', id: 'name-' + line.bit}, line.name);
}

function startHold(button, bit) {
  if (holds.has(bit))
    return;
  button.classList.add('holding');
  post('/api/bits/' + bit + '/press');
  holds.set(bit, setInterval(async () => {
    try {
      const answer = await post('/api/bits/' + bit + '/renew');
      if (answer.status === 409 && holds.has(bit))
        post('/api/bits/' + bit + '/press');  // the hold lapsed while the finger stayed
    } catch (e) {
      // The next renewal tries again; the program lets go meanwhile.
    }
  }, RENEW_MS));
}

function endHold(bit) {
  const timer = holds.get(bit);
  if (timer === undefined)
    return;
  clearInterval(timer);
  holds.delete(bit);
  const button = lines.querySelector('[data-bit="' + bit + '"]');
  if (button)
    button.classList.remove('holding');
  post('/api/bits/' + bit + '/release');
}

function endAllHolds() {
  for (const bit of [...holds.keys()])
    endHold(bit);
}

function holdButton(line) {
  const button = element('button', {class: 'line hold', type: 'button', 'data-bit': line.bit,
                                     'aria-pressed': 'false'},
                         nameOf(line), element('span', {class: 'led', 'aria-hidden': 'true'}));
  button.addEventListener('pointerdown', (event) => {
    event.preventDefault();
    startHold(button, line.bit);
  });
  for (const type of ['pointerup', 'pointercancel', 'pointerleave'])
    button.addEventListener(type, () => endHold(line.bit));
  button.addEventListener('contextmenu', (event) => event.preventDefault());
  button.addEventListener('keydown', (event) => {
    if ((event.key === ' ' || event.key === 'Enter') && !event.repeat) {
      event.preventDefault();
      startHold(button, line.bit);
    }
  });
  button.addEventListener('keyup', (event) => {
    if (event.key === ' ' || event.key === 'Enter')
      endHold(line.bit);
  });
  button.addEventListener('blur', () => endHold(line.bit));
  return button;
}

function clickButton(line, role) {
  const button = element('button', {class: 'line ' + role, type: 'button', role,
                                    'data-bit': line.bit, 'aria-checked': 'false'},
                         nameOf(line));
  button.append(element('span', {class: role === 'switch' ? 'knob' : 'led',
                                 'aria-hidden': 'true'}));
  button.addEventListener('click', () => post('/api/bits/' + line.bit + '/click'));
  return button;
}

function indicator(line) {
  return element('div', {class: 'line indicator', role: 'checkbox', 'aria-readonly': 'true',
                         'aria-checked': 'false', tabindex: '0', 'data-bit': line.bit,
                         'aria-labelledby': 'name-' + line.bit},
                 nameOf(line), element('span', {class: 'led', 'aria-hidden': 'true'}));
}

// Makes the controls anew; only when the kinds or names of the lines change,
// so that a change of state keeps the focus where it is.
function build(shown) {
  endAllHolds();
  lines.replaceChildren();
  const groups = new Map();
  for (const line of shown) {
    if (line.kind === 'switch') {
      lines.append(clickButton(line, 'switch'));
    } else if (line.kind === 'button') {
      lines.append(holdButton(line));
    } else if (line.kind === 'indicator') {
      lines.append(indicator(line));
    } else if (line.kind === 'radio') {
      let group = groups.get(line.group);
      if (!group) {
        const title = element('h2', {id: 'group-' + line.group}, 'Group ' + line.group);
        group = element('div', {class: 'group', role: 'radiogroup',
                                'aria-labelledby': 'group-' + line.group}, title);
        groups.set(line.group, group);
        lines.append(group);
      }
      group.append(clickButton(line, 'radio'));
    }
  }
}

function render(state) {
  const shown = state.lines.filter((line) => line.kind !== 'none');
  const made = JSON.stringify(shown.map((l) => [l.bit, l.kind, l.name, l.group]));
  if (made !== shape) {
    build(shown);
    shape = made;
  }
  portLine.textContent = state.port;
  for (const line of shown) {
    const control = lines.querySelector('[data-bit="' + line.bit + '"]');
    if (!control)
      continue;
    if (line.kind === 'button')
      control.setAttribute('aria-pressed', line.indicator ? 'true' : 'false');
    else
      control.setAttribute('aria-checked', line.state ? 'true' : 'false');
  }
  pairing.hidden = true;
}

function scheduleConnect() {
  clearTimeout(retry);
  retry = setTimeout(connect, RETRY_MS);
}

async function connect() {
  if (source)
    source.close();
  source = new EventSource('/api/events');
  source.addEventListener('state', (event) => {
    say('', false);
    render(JSON.parse(event.data));
  });
  source.addEventListener('error', async () => {
    say('Disconnected from Ostrel: reconnecting…', true);
    endAllHolds();
    if (source.readyState !== EventSource.CLOSED)
      return;  // the browser tries again by itself
    // Refused (or the program gone): find out which before the next attempt.
    try {
      const answer = await fetch('/api/state', {credentials: 'same-origin'});
      if (answer.status === 401) {
        pairing.hidden = false;
        say('Not paired.', true);
      }
    } catch (e) {
      // Not reachable: the next attempt says more.
    }
    scheduleConnect();
  });
}

document.addEventListener('visibilitychange', () => {
  if (document.visibilityState === 'hidden')
    endAllHolds();
});
window.addEventListener('pagehide', endAllHolds);

pair().then(connect);
