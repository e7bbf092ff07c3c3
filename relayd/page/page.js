// relayd's page: each board's seven relays and their states, its commands, and its traffic
// log, through the JSON API (/api/boards...) and the live events (/api/events). Every text
// from the server goes in through textContent, never as markup.
'use strict';

const kMostLogLines = 300;
const kRetryMs = 2000;
const kTokenKey = 'relayd-token';
const kPowerUpNames = {last: 'Último Estado', on: 'Todos Ligados', off: 'Todos Desligados'};

const views = new Map();  // board name -> its view

function token() {
  return sessionStorage.getItem(kTokenKey) || '';
}

function setConnection(text) {
  document.getElementById('connection').textContent = text;
}

async function api(method, path, body) {
  // A command always goes as JSON: relayd takes no other type from a browser.
  // The seat names this page in the board's traffic log; it is a label only.
  const headers = {'X-Relay-Seat': 'pagina'};
  if (method === 'POST') headers['Content-Type'] = 'application/json';
  if (token()) headers.Authorization = 'Bearer ' + token();
  const options = {method, headers, cache: 'no-store'};
  if (body !== undefined) options.body = JSON.stringify(body);
  let response;
  try {
    response = await fetch(path, options);
  } catch (error) {
    return {status: 0, json: {error: 'o servidor não respondeu'}};
  }
  let json = {};
  try {
    json = await response.json();
  } catch (error) {
    json = {};
  }
  if (response.status === 401) showTokenForm();
  return {status: response.status, json};
}

function boardPath(name) {
  return '/api/boards/' + encodeURIComponent(name);
}

function clock(iso) {
  const time = new Date(iso);
  const two = (n) => String(n).padStart(2, '0');
  return two(time.getHours()) + ':' + two(time.getMinutes()) + ':' + two(time.getSeconds()) +
      '.' + String(time.getMilliseconds()).padStart(3, '0');
}

// One relay's label: "Ligado", "Desligado", "Não lido" before its first state query, or
// "indeterminado" when its last state query got no reading (the title then tells the last
// reading and when it was made).
function showState(view, relay, on, readAt, readFailed) {
  const label = view.states[relay - 1];
  if (!label) return;
  label.classList.remove('on', 'off', 'unknown');
  const known = on !== null && on !== undefined;
  const last = known ? (on ? 'Ligado' : 'Desligado') : '';
  const when = readAt ? ' às ' + clock(readAt) : '';
  if (readFailed) {
    label.classList.add('unknown');
    label.textContent = 'indeterminado';
    label.title = known ? 'última leitura: ' + last + when : 'nunca lido';
    return;
  }
  if (!known) {
    label.classList.add('unknown');
    label.textContent = 'Não lido';
    label.title = '';
    return;
  }
  label.classList.add(on ? 'on' : 'off');
  label.textContent = last;
  label.title = readAt ? 'lido' + when : '';
}

// A relay named in relayd's file shows its name (as text), with its number in the title.
function showName(view, relay, name) {
  const label = view.names[relay - 1];
  label.textContent = name || 'Relé ' + relay;
  label.title = name ? 'Relé ' + relay : '';
}

function showRelays(view, relays) {
  for (const relay of relays || []) {
    showName(view, relay.relay, relay.name);
    showState(view, relay.relay, relay.on, relay.readAt, relay.readFailed);
  }
}

function showOpen(view, open, failure) {
  view.open.classList.toggle('up', open);
  view.open.classList.toggle('down', !open);
  view.open.textContent = open ? 'porta aberta' : 'porta fechada' + (failure ? ': ' + failure : '');
}

function addLogLine(view, record) {
  if (record.seq <= view.lastSeq) return;
  view.lastSeq = record.seq;
  view.lastTimeMs = record.timeMs;
  const item = document.createElement('li');
  const time = document.createElement('time');
  time.dateTime = record.time;
  time.textContent = clock(record.time);
  const text = document.createElement('span');
  text.className = record.line.startsWith('[>]') ? 'sent' : 'received';
  text.textContent = record.line + (record.tookMs !== undefined ?
      ' (' + Math.round(record.tookMs) + ' ms)' : '');
  item.append(time, ' ');
  if (record.seat !== undefined) {
    const seat = document.createElement('span');
    seat.className = 'seat';
    seat.textContent = record.seat + (record.client !== undefined ? ' ' + record.client : '');
    item.append(seat, ' ');
  }
  item.append(text);
  const log = view.log;
  const atBottom = log.scrollHeight - log.scrollTop - log.clientHeight < 24;
  log.append(item);
  while (log.children.length > kMostLogLines) log.firstElementChild.remove();
  if (atBottom) log.scrollTop = log.scrollHeight;
}

function say(view, text, bad) {
  view.outcome.textContent = text;
  view.outcome.classList.toggle('bad', bad);
  view.outcome.dataset.count = String(Number(view.outcome.dataset.count || '0') + 1);
}

// A command: the answer comes once the board has replied, with every relay's state.
async function command(view, what, path, body) {
  const {status, json} = await api('POST', boardPath(view.name) + path, body);
  if (json.relays) showRelays(view, json.relays);
  if (status === 200) {
    say(view, what + ': feito', false);
  } else {
    say(view, what + ': ' + (json.error || 'erro ' + status), true);
  }
}

function switchOn(view, relay, timingInput) {
  const text = timingInput.value.trim();
  if (text === '') return command(view, 'Liga relé ' + relay, '/relays/' + relay + '/on');
  const ms = Number(text);
  return command(view, 'Liga relé ' + relay + ' (' + text + ' ms)', '/relays/' + relay + '/on',
                 {ms});
}

function buildRelay(view, relay) {
  const row = document.getElementById('relay-template').content.firstElementChild.cloneNode(true);
  row.dataset.relay = String(relay);
  row.querySelector('.relay-name').textContent = 'Relé ' + relay;
  const timing = row.querySelector('.timing');
  timing.id = 'timing-' + view.name + '-' + relay;
  row.querySelector('.on').addEventListener('click', () => switchOn(view, relay, timing));
  row.querySelector('.off').addEventListener(
      'click', () => command(view, 'Desliga relé ' + relay, '/relays/' + relay + '/off'));
  view.states.push(row.querySelector('.state'));
  view.names.push(row.querySelector('.relay-name'));
  return row;
}

function buildBoard(board) {
  const section =
      document.getElementById('board-template').content.firstElementChild.cloneNode(true);
  section.dataset.board = board.name;
  const view = {
    name: board.name,
    section,
    states: [],
    names: [],
    open: section.querySelector('.open'),
    log: section.querySelector('.log'),
    outcome: section.querySelector('.outcome'),
    lastSeq: 0,
    lastTimeMs: 0,
  };
  section.querySelector('.board-name').textContent = board.name;
  const relays = section.querySelector('.relays');
  for (let relay = 1; relay <= 7; ++relay) relays.append(buildRelay(view, relay));
  section.querySelector('.all-on').addEventListener(
      'click', () => command(view, 'Liga todos', '/relays/all/on'));
  section.querySelector('.all-off').addEventListener(
      'click', () => command(view, 'Desliga todos', '/relays/all/off'));
  section.querySelector('.read').addEventListener('click', () => command(view, 'Estado', '/read'));
  const mode = section.querySelector('.power-up-mode');
  section.querySelector('.power-up-set').addEventListener(
      'click', () => command(view, 'Ao ligar: ' + kPowerUpNames[mode.value], '/power-up',
                             {mode: mode.value}));
  return view;
}

async function loadLog(view) {
  const {status, json} =
      await api('GET', boardPath(view.name) + '/log?since=' + view.lastTimeMs);
  if (status !== 200) return;
  for (const record of json.lines.slice(-kMostLogLines)) addLogLine(view, record);
}

// The boards as the server has them now: new ones get a view, gone ones lose theirs. One
// reading at a time, so that a board never gets two views.
let loading = null;
function loadBoards() {
  if (!loading) loading = readBoards().finally(() => { loading = null; });
  return loading;
}

async function readBoards() {
  const {status, json} = await api('GET', '/api/boards');
  if (status !== 200) {
    setConnection(json.error || 'o servidor não respondeu');
    return false;
  }
  const main = document.getElementById('boards');
  const names = new Set(json.boards.map((board) => board.name));
  for (const [name, view] of views) {
    if (!names.has(name)) {
      view.section.remove();
      views.delete(name);
    }
  }
  for (const board of json.boards) {
    let view = views.get(board.name);
    if (!view) {
      view = buildBoard(board);
      views.set(board.name, view);
    }
    main.append(view.section);  // in the server's order
    view.section.querySelector('.port').textContent = board.port;
    showOpen(view, board.open, board.failure);
    showRelays(view, board.relays);
  }
  await Promise.all([...views.values()].map(loadLog));
  return true;
}

function takeEvent(event) {
  const view = views.get(event.board);
  if (!view) {
    loadBoards();  // a board that a reload added
    return;
  }
  if (event.type === 'state') showState(view, event.relay, event.on, event.readAt);
  else if (event.type === 'traffic') addLogLine(view, event);
  else if (event.type === 'board') showOpen(view, event.open, event.failure);
  else if (event.type === 'renamed') showRelays(view, event.relays);
}

// Live events over a WebSocket; after a break, the boards and logs are read again, so that
// nothing missed meanwhile is left out. A browser's WebSocket cannot send the token, and the
// token never goes in a URL: with a token, the page asks for a one-time ticket (a POST that
// carries the token) and opens the events with the ticket instead.
async function eventsUrl() {
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  const url = scheme + '//' + location.host + '/api/events';
  if (!token()) return url;
  const {status, json} = await api('POST', '/api/events/ticket', {});
  if (status !== 200 || typeof json.ticket !== 'string') return null;
  return url + '?ticket=' + encodeURIComponent(json.ticket);
}

async function followEvents() {
  const url = await eventsUrl();
  if (!url) {
    setConnection('sem eventos ao vivo; tentando de novo…');
    setTimeout(followEvents, kRetryMs);
    return;
  }
  const socket = new WebSocket(url);
  socket.addEventListener('open', () => {
    setConnection('ao vivo');
    loadBoards();
  });
  socket.addEventListener('message', (message) => takeEvent(JSON.parse(message.data)));
  socket.addEventListener('close', () => {
    setConnection('sem eventos ao vivo; tentando de novo…');
    setTimeout(followEvents, kRetryMs);
  });
}

function showTokenForm() {
  document.getElementById('token-form').hidden = false;
}

document.getElementById('token-form').addEventListener('submit', (event) => {
  event.preventDefault();
  sessionStorage.setItem(kTokenKey, document.getElementById('token').value);
  document.getElementById('token-form').hidden = true;
  loadBoards();  // the events' loop takes the token at its next turn, with a ticket
});

followEvents();
