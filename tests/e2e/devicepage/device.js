// A phone's part in the end-to-end tests, played by a real browser. The page's address says what to do
// ("case" and its values); each thing the page sees goes as one JSON report to the test's collector on
// 127.0.0.1, and a failure goes there as the report "failed" with its text.
"use strict";

const asked = new URLSearchParams(location.search);
// Only ends a page that hangs; the test waits for each report with its own bound.
const LIMIT_MS = 300000;
const COLS = 80;
const ROWS = 24;

async function report(kind, fields = {}) {
    await fetch(`http://127.0.0.1:${asked.get("collector")}/`, {
        method: "POST",
        body: JSON.stringify({kind, ...fields}),
    });
}

function hex(bytes) {
    return Array.from(bytes, byte => byte.toString(16).padStart(2, "0")).join("");
}

function uuidText(bytes) {
    const digits = hex(bytes).toUpperCase();
    return [digits.slice(0, 8), digits.slice(8, 12), digits.slice(12, 16), digits.slice(16, 20), digits.slice(20)]
        .join("-");
}

function uuidBytes(text) {
    return Uint8Array.from(text.replaceAll("-", "").match(/../g), pair => parseInt(pair, 16));
}

function pause(ms) {
    return new Promise(resolve => setTimeout(resolve, ms));
}

async function waitFor(condition, what) {
    const deadline = Date.now() + LIMIT_MS;
    for (;;) {
        const value = await condition();
        if (value)
            return value;
        if (Date.now() > deadline)
            throw new Error(`no ${what} within ${LIMIT_MS} ms`);
        await pause(50);
    }
}

async function pair() {
    const answer = await fetch("/api/pair", {
        method: "POST",
        body: JSON.stringify({code: asked.get("code"), name: "browser"}),
    });
    const paired = await answer.json();
    return {status: answer.status, ...paired};
}

// One device connection: the messages it was sent, in order, and each terminal's output, which goes to the
// terminal's listener as it comes. A device made slow spends the time its link would take on each frame.
class Device {
    constructor(socket, bytesPerSecond) {
        this.socket = socket;
        this.bytesPerSecond = bytesPerSecond;
        this.messages = [];
        this.terminals = new Map();
        this.closed = null;
        socket.binaryType = "arraybuffer";
        socket.onmessage = event => this.take(event.data);
        socket.onclose = event => {
            this.closed = {code: event.code, reason: event.reason, wasClean: event.wasClean};
        };
    }

    static async connect(token, bytesPerSecond = 0) {
        const socket = new WebSocket(`ws://${location.host}/ws`);
        const device = new Device(socket, bytesPerSecond);
        await new Promise((resolve, reject) => {
            socket.onopen = resolve;
            socket.onerror = () => reject(new Error("the device socket did not open"));
        });
        device.say({type: "auth", token});
        await device.message(message => message.type === "state", "state after authenticating");
        return device;
    }

    take(data) {
        if (typeof data === "string") {
            this.messages.push(JSON.parse(data));
            return;
        }
        const frame = new Uint8Array(data);
        const terminal = this.terminal(uuidText(frame.subarray(0, 16)));
        const output = frame.subarray(16);
        terminal.received += output.length;
        terminal.tail = (terminal.tail + terminal.decoder.decode(output, {stream: true})).slice(-4096);
        terminal.listener?.(output);
        if (this.bytesPerSecond > 0) {
            const until = performance.now() + frame.length / this.bytesPerSecond * 1000;
            while (performance.now() < until) {
                // The page is busy with the frame, as a slow phone is.
            }
        }
    }

    terminal(id) {
        if (!this.terminals.has(id))
            this.terminals.set(id, {received: 0, tail: "", decoder: new TextDecoder(), listener: null});
        return this.terminals.get(id);
    }

    say(message) {
        this.socket.send(JSON.stringify(message));
    }

    type(id, text) {
        const typed = new TextEncoder().encode(text);
        const frame = new Uint8Array(16 + typed.length);
        frame.set(uuidBytes(id));
        frame.set(typed, 16);
        this.socket.send(frame);
    }

    message(condition, what) {
        return waitFor(() => this.messages.find(condition), what);
    }

    output(id, text) {
        return waitFor(() => this.terminal(id).tail.includes(text), `"${text}" on the terminal`);
    }

    async openShell() {
        this.say({type: "shell.open"});
        const state = await this.message(message => message.type === "state" && message.state.shells,
                                         "a state with the shell");
        return state.state.shells[0];
    }
}

// What a phone does with a node, one step after the other, each reported as it is done.
async function asPhone() {
    const served = {};
    for (const path of ["/", "/xterm.js", "/xterm.css"]) {
        const answer = await fetch(path);
        served[path] = {status: answer.status, type: answer.headers.get("content-type"),
                        cache: answer.headers.get("cache-control")};
    }
    await report("served", {served});

    const infoAnswer = await fetch("/api/info");
    await report("info", {info: await infoAnswer.json(), type: infoAnswer.headers.get("content-type")});

    const paired = await pair();
    await report("paired", {status: paired.status, nodeID: paired.nodeID, nodeName: paired.nodeName});

    const device = await Device.connect(paired.token);
    const greeting = device.messages.filter(message => !["net", "ports"].includes(message.type));
    await report("greeted", {
        order: greeting.slice(0, 2).map(message => message.type),
        hello: greeting[0].hello,
        extensions: device.socket.extensions,
        protocol: device.socket.protocol,
    });

    const shell = await device.openShell();
    device.say({type: "terminal.attach", session: shell.id});
    device.type(shell.id, "echo shell-$((6*7))-done\n");
    await device.output(shell.id, "shell-42-done");
    device.say({type: "terminal.resize", session: shell.id, cols: 100, rows: 30});
    device.type(shell.id, "stty size\n");
    await device.output(shell.id, "30 100");
    await report("shell", {title: shell.title, tail: device.terminal(shell.id).tail});

    device.say({type: "workspace.add", path: asked.get("project")});
    const ready = await device.message(
        message => message.type === "state" && message.state.setup === "ready" && message.state.workspaces.length,
        "a ready state with the workspace");
    const session = ready.state.workspaces[0].sessions[0].id;
    device.say({type: "focus", session});
    await device.message(message => message.type === "session" && message.detail.status, "claude's status line");
    device.say({type: "session.send", session, text: "hello there"});
    const chat = await device.message(
        message => message.type === "chat" && JSON.stringify(message).includes("Echo: hello there"),
        "claude's answer in the chat");
    await report("chat", {segments: chat.segments});

    const target = `/api/files/content?path=${encodeURIComponent(asked.get("file"))}&download=`;
    const download = await fetch(target, {headers: {Authorization: `Bearer ${paired.token}`}});
    // A link cannot set a header: it carries the token in the query.
    const linked = await fetch(`${target}&token=${encodeURIComponent(paired.token)}`);
    const downloads = {header: download, link: linked};
    for (const [way, answer] of Object.entries(downloads)) {
        const body = await answer.arrayBuffer();
        downloads[way] = {
            status: answer.status,
            headers: Object.fromEntries(answer.headers),
            size: body.byteLength,
            sha256: hex(new Uint8Array(await crypto.subtle.digest("SHA-256", body))),
        };
    }
    await report("downloaded", downloads);

    await report("connected");
    await waitFor(() => device.closed, "close of the socket");
    await report("closed", device.closed);
}

// A terminal as the user sees it, drawn by xterm.js into the element.
class Screen {
    constructor(element) {
        this.terminal = new Terminal({cols: COLS, rows: ROWS});
        this.terminal.open(element);
    }

    write(bytes) {
        this.terminal.write(bytes);
    }

    // The visible rows once everything written so far is drawn, trailing spaces dropped (also those written).
    async rows() {
        await new Promise(resolve => this.terminal.write("", resolve));
        const buffer = this.terminal.buffer.active;
        const rows = [];
        for (let row = 0; row < ROWS; row++)
            rows.push((buffer.getLine(buffer.viewportY + row)?.translateToString(true) ?? "").replace(/ +$/, ""));
        return rows;
    }

    // The rows once the last non-empty ones are `lines` and a prompt after them.
    async showing(lines) {
        return waitFor(async () => {
            const rows = await this.rows();
            const shown = rows.filter(row => row !== "");
            const end = shown.slice(-(lines.length + 1));
            return end.length === lines.length + 1 && lines.every((line, at) => end[at] === line) &&
                isPrompt(end.at(-1)) && rows;
        }, `${JSON.stringify(lines)} and a prompt on the screen`);
    }
}

function isPrompt(row) {
    return row === "$";
}

// The node's own record of the terminal, as a device that attaches now is sent it, drawn afresh.
async function nodeScreen(token, id) {
    const element = document.getElementById("record");
    element.replaceChildren();
    const screen = new Screen(element);
    const device = await Device.connect(token);
    const replay = device.terminal(id);
    replay.listener = bytes => screen.write(bytes);
    device.say({type: "terminal.attach", session: id});
    await waitFor(() => replay.received > 0, "the node's record of the terminal");
    const rows = await screen.rows();
    device.socket.close();
    screen.terminal.dispose();
    return rows;
}

// A flood and an interrupt under `yes` on a shell, drawn by a device reading at full speed or made slow,
// each time compared with the node's own record once the device shows the prompt after it.
async function terminalAsSeen() {
    const paired = await pair();
    const device = await Device.connect(paired.token, Number(asked.get("bytesPerSecond")));
    const shell = await device.openShell();
    const screen = new Screen(document.getElementById("terminal"));
    const terminal = device.terminal(shell.id);
    terminal.listener = bytes => screen.write(bytes);
    device.say({type: "terminal.attach", session: shell.id});
    device.say({type: "terminal.resize", session: shell.id, cols: COLS, rows: ROWS});
    device.type(shell.id, "PS1='$ '; stty size\n");
    await screen.showing([`${ROWS} ${COLS}`]);

    const flooded = terminal.received;
    device.type(shell.id, `${asked.get("flood")}; echo; echo flood-$((6*7))-over\n`);
    const afterFlood = await screen.showing(["flood-42-over"]);
    await report("flood", {
        screen: afterFlood,
        node: await nodeScreen(paired.token, shell.id),
        received: terminal.received - flooded,
    });

    const yes = terminal.received;
    device.type(shell.id, "yes\n");
    await waitFor(() => terminal.received - yes > 1024 * 1024, "a MiB of yes");
    device.type(shell.id, "\x03");
    await waitFor(async () => isPrompt((await screen.rows()).filter(row => row !== "").at(-1)), "the prompt after ^C");
    device.type(shell.id, "echo after-$((6*7))\n");
    const afterInterrupt = await screen.showing(["after-42"]);
    await report("interrupt", {screen: afterInterrupt, node: await nodeScreen(paired.token, shell.id)});
}

const cases = {asPhone, terminalAsSeen};
window.addEventListener("error", event => report("failed", {error: `${event.message} at ${event.filename}:${event.lineno}`}));
cases[asked.get("case")]().catch(error => report("failed", {error: `${error}\n${error.stack}`}));
