// The screen page: the program's 640 x 400 screen drawn dot for dot in a
// canvas, the keys typed here sent to the program's session.
'use strict';

const WIDTH = 640;
const HEIGHT = 400;
const HEADER = 6;
const canvas = document.getElementById('screen');
const frame = document.getElementById('frame');
const cursor = document.getElementById('cursor');
const statusLine = document.getElementById('status');
const scaleChoice = document.getElementById('scale');
const context = canvas.getContext('2d', { alpha: false });
const picture = context.createImageData(WIDTH, HEIGHT);
let socket = null;
let cursorAt = null;

// Whole-number scales only, so that every dot is the same square of pixels.
function applyScale() {
  const scale = Math.max(1, Math.min(8, parseInt(scaleChoice.value, 10) || 1));
  canvas.style.width = `${WIDTH * scale}px`;
  canvas.style.height = `${HEIGHT * scale}px`;
  frame.style.setProperty('--scale', String(scale));
  placeCursor();
}

function placeCursor() {
  if (!cursorAt) {
    cursor.hidden = true;
    return;
  }
  const scale = parseInt(scaleChoice.value, 10) || 1;
  cursor.hidden = false;
  cursor.style.left = `${(cursorAt.column - 1) * 8 * scale}px`;
  cursor.style.top = `${((cursorAt.row - 1) * 16 + 14) * scale}px`;
  cursor.style.width = `${8 * scale}px`;
  cursor.style.height = `${2 * scale}px`;
}

function drawScreen(bytes) {
  const data = picture.data;
  for (let i = 0; i < WIDTH * HEIGHT; i++) {
    const lit = (bytes[HEADER + (i >> 3)] >> (7 - (i & 7))) & 1;
    const grey = lit ? 255 : 0;
    data[i * 4] = grey;
    data[i * 4 + 1] = grey;
    data[i * 4 + 2] = grey;
    data[i * 4 + 3] = 255;
  }
  context.putImageData(picture, 0, 0);
  cursorAt = { row: bytes[2], column: bytes[3] };
  placeCursor();
  // For whoever watches the page (a test): which wait of the run this is.
  frame.dataset.wait = String(bytes[4] | (bytes[5] << 8));
  frame.dataset.mode = String(bytes[1]);
  frame.dataset.screens = String((parseInt(frame.dataset.screens || '0', 10)) + 1);
}

const decoder = new TextDecoder();

function offerFile(bytes) {
  const nameLength = bytes[1];
  const name = decoder.decode(bytes.subarray(2, 2 + nameLength));
  const type = name.endsWith('.png') ? 'image/png' : 'application/octet-stream';
  const url = URL.createObjectURL(new Blob([bytes.subarray(2 + nameLength)], { type }));
  const item = document.createElement('li');
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.textContent = name;
  item.appendChild(link);
  if (name.endsWith('.png')) {
    const image = document.createElement('img');
    image.src = url;
    image.alt = `the page of ${name}`;
    image.className = 'hardcopy-picture';
    item.appendChild(image);
  }
  document.getElementById('hardcopy-list').appendChild(item);
  document.getElementById('hardcopies').hidden = false;
}

function onMessage(event) {
  const bytes = new Uint8Array(event.data);
  if (bytes.length === 0) return;
  const kind = String.fromCharCode(bytes[0]);
  if (kind === 'S' && bytes.length >= HEADER + WIDTH * HEIGHT / 8) {
    drawScreen(bytes);
  } else if (kind === 'N') {
    statusLine.textContent = decoder.decode(bytes.subarray(1));
  } else if (kind === 'F') {
    offerFile(bytes);
  }
}

function connect() {
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  socket = new WebSocket(`${scheme}//${location.host}/ws/screen`);
  socket.binaryType = 'arraybuffer';
  socket.onopen = () => {
    statusLine.textContent = 'Connected: type on the screen.';
    frame.focus();
  };
  socket.onmessage = onMessage;
  socket.onclose = (event) => {
    const opened = statusLine.textContent.startsWith('Connected') ||
      frame.dataset.screens !== undefined;
    statusLine.textContent = opened
      ? `The session has ended${event.reason ? ` (${event.reason})` : ''}. Reload the page for a new one.`
      : 'The server gave no session (all are in use, or this page is not its own). Try again later.';
    frame.dataset.ended = '1';
  };
}

function send(text) {
  if (socket && socket.readyState === WebSocket.OPEN) socket.send(text);
}

frame.addEventListener('keydown', (event) => {
  if (event.ctrlKey || event.altKey || event.metaKey) return;
  if (event.key === 'Enter') {
    send('\r');
  } else if (event.key === 'Backspace') {
    send('\b');
  } else if (event.key.length === 1 || [...event.key].length === 1) {
    send(event.key);
  } else {
    return;
  }
  event.preventDefault();
});
frame.addEventListener('click', () => frame.focus());
scaleChoice.addEventListener('change', applyScale);
applyScale();
connect();
