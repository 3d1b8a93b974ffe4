// The built service with its page, started for a test on a loopback port of
// its own with scratch folders, and what the test reads of it: the simulated
// register, the token, the log on standard error.
import {spawn, execFile} from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

// Toggle, momentary, latched, switch group 1 (bits 3, 4), a caption without
// a mode, a line with neither (not shown), switch group 2 (bits 6, 7).
const kModes = [1, 2, 3, 4, 4, 0, 0, 5];
const kCaptions = ['Lamp', 'Horn', 'Gate', 'Left', 'Right', 'Door', '', 'Fan'];

export function settingsText(address = 888) {
  const rows = [String(address), 'None', 'Toggle', 'Momentary', 'Latched', 'Switch 1',
                'Switch 2', 'Switch 3', 'Switch 4', 'Plain', 'Mode names', 'Pictures',
                'Colours', ' 0 '];
  for (let bit = 0; bit < 8; ++bit)
    rows.push(' ' + kModes[bit] + ' ', kCaptions[bit]);
  return rows.map((row) => row + '\r\n').join('');
}

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const {port} = server.address();
      server.close(() => resolve(port));
    });
  });
}

export async function until(what, check, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    if (await check())
      return;
    if (Date.now() > end)
      throw new Error('timed out: ' + what);
    await new Promise((r) => setTimeout(r, 25));
  }
}

export class Program {
  // `config`: the lines of web.conf besides listen.
  constructor({config = [], address = 888, dir} = {}) {
    this.dir = dir || fs.mkdtempSync(path.join(os.tmpdir(), 'ostrel-web-'));
    this.runtime = path.join(this.dir, 'run');
    this.configHome = path.join(this.dir, 'config');
    fs.mkdirSync(this.runtime, {recursive: true, mode: 0o700});
    fs.mkdirSync(this.configHome, {recursive: true});
    this.address = address;
    this.settings = path.join(this.dir, `ostrel-${address}.cfg`);
    fs.writeFileSync(this.settings, settingsText(address));
    this.config = config;
    this.err = '';
  }

  env() {
    return {...process.env, XDG_RUNTIME_DIR: this.runtime, XDG_CONFIG_HOME: this.configHome};
  }

  // Starts the service on `port` and waits for its page (or for it to say
  // it runs without one, with `expectPage` false).
  async start(port, {expectPage = true} = {}) {
    this.port = port;
    this.webConf = path.join(this.dir, `web-${this.address}.conf`);
    fs.writeFileSync(this.webConf, [`listen = 127.0.0.1:${port}`, ...this.config].join('\n') + '\n');
    this.err = '';
    this.child = spawn(process.env.OSTRELD, ['--port', 'simulated', '--settings', this.settings,
                                             '--web', this.webConf],
                       {env: this.env(), stdio: ['ignore', 'ignore', 'pipe']});
    this.child.stderr.on('data', (chunk) => { this.err += chunk; });
    this.exited = new Promise((resolve) => this.child.on('exit', (code, signal) => resolve(signal || code)));
    const wanted = expectPage ? 'serving the page on' : 'running without it';
    await until(`the service says "${wanted}": ${this.err}`, () => this.err.includes(wanted));
    if (!expectPage) {
      // Its bus name is up once it runs on without the page.
      await new Promise((r) => setTimeout(r, 300));
    }
    return this;
  }

  async stop() {
    if (!this.child || this.child.exitCode !== null)
      return;
    this.child.kill('SIGTERM');
    // A clean end, also for the sanitizers: what they find ends it otherwise.
    const status = await this.exited;
    if (status !== 0)
      throw new Error(`the service ended with status ${status}: ${this.err}`);
  }

  get url() {
    return `http://127.0.0.1:${this.port}/`;
  }

  token() {
    return fs.readFileSync(path.join(this.configHome, 'ostrel', 'web.token'), 'utf8').trim();
  }

  register() {
    const file = path.join(this.runtime, 'ostrel', `port-${this.address}`);
    return fs.existsSync(file) ? fs.readFileSync(file)[0] || 0 : 0;
  }

  line(bit) {
    return (this.register() >> bit) & 1;
  }
}

export function ostrelctl(...args) {
  return new Promise((resolve) => {
    execFile(process.env.OSTRELCTL, args, (error, stdout, stderr) => {
      resolve({status: error ? error.code : 0, stdout, stderr});
    });
  });
}

// A raw HTTP/1.1 request, with exactly the headers given (fetch would set
// Host and Origin itself).
export function request(port, {method = 'GET', path: target = '/', headers = {}, body = ''}) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    let answer = '';
    socket.on('data', (chunk) => { answer += chunk; });
    socket.on('error', reject);
    socket.on('end', () => {
      const status = Number(answer.split(' ')[1]);
      resolve({status, text: answer});
    });
    const lines = [`${method} ${target} HTTP/1.1`];
    for (const [name, value] of Object.entries(headers))
      lines.push(`${name}: ${value}`);
    lines.push(`Content-Length: ${Buffer.byteLength(body)}`, 'Connection: close', '', body);
    socket.write(lines.join('\r\n'));
  });
}
