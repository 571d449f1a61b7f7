// The JavaScript client of `dovetail agent`: one ES module, no dependency.
//
//   import { Dovetail } from "./dovetail.js";
//   const agent = await Dovetail.connect();            // or {agent: "http://127.0.0.1:PORT"}
//   const sc = await agent.createObject("Dovetail.SourceControl");
//   await sc.Init(4, "https://vault.example/");
//   const r = await sc.GetFile("/vault/a.prt", Dovetail.out("local", ""), 16, "");
//   r.result, r.hresult, r.out.local, r.errors            // [[number, text], ...]
//   sc.on("progress", (p) => bar.value = p.percent);     // {percent, bytes, totalBytes, bytesPerSecond, secondsLeft}
//   await sc.close();
//
// Methods are found by name when called, as the object's late binding does.
// Objects a call hands back (a links document, its nodes) are objects of the
// same kind: `await doc.selectSingleNode("//file")`; their properties are
// read by calling them: `await node.xml()`. A call the component fails
// resolves with its result; a refused or unreachable agent rejects with a
// DovetailError that says what to do.

export const DEFAULT_AGENT = "http://127.0.0.1:47113";

export class DovetailError extends Error {
  constructor(message, status = 0) {
    super(message);
    this.name = "DovetailError";
    this.status = status; // the agent's HTTP status, 0 when it did not answer
  }
}

const OUT = Symbol("dovetail.out");
const HANDLE = Symbol("dovetail.handle");

function twoDigits(n) {
  return String(n).padStart(2, "0");
}

// One argument as the agent reads it.
function argument(value) {
  if (value === undefined) return { type: "missing" };
  if (value !== null && typeof value === "object") {
    if (value[OUT]) return value[OUT];
    if (value[HANDLE] !== undefined) {
      throw new TypeError("objects cannot be passed to calls; pass their values");
    }
    if (value instanceof Date) {
      const d = value;
      return {
        type: "date",
        value: `${d.getFullYear()}-${twoDigits(d.getMonth() + 1)}-${twoDigits(d.getDate())}` +
          `T${twoDigits(d.getHours())}:${twoDigits(d.getMinutes())}:${twoDigits(d.getSeconds())}`,
      };
    }
    if (typeof value.type === "string") return value;
    throw new TypeError("an argument is a string, number, boolean, null, Date, " +
      "Dovetail.out(...) or Dovetail.typed(...)");
  }
  if (typeof value === "number" && !Number.isFinite(value)) {
    throw new TypeError("an argument cannot be " + value);
  }
  return value;
}

class Session {
  constructor(agentUrl, id, token) {
    this.agentUrl = agentUrl;
    this.base = `${agentUrl}/v1/sessions/${id}`;
    this.token = token;
    this.listeners = new Map();
    this.events = null;
    this.closed = false;
  }

  async request(method, path, body) {
    if (this.closed) throw new DovetailError("the object was closed; create a new one");
    const init = { method, headers: { Authorization: `Bearer ${this.token}` } };
    if (body !== undefined) {
      init.headers["Content-Type"] = "application/json";
      init.body = JSON.stringify(body);
    }
    let answer;
    try {
      answer = await fetch(this.base + path, init);
    } catch (e) {
      throw new DovetailError(`the Dovetail agent at ${this.agentUrl} stopped answering; ` +
        "start it again (dovetail agent) and create the object again");
    }
    return readAnswer(answer);
  }

  call(object, method, args) {
    const body = { method, args: args.map(argument) };
    if (object !== undefined) body.object = object;
    return this.request("POST", "/calls", body).then((answer) => this.wrap(answer));
  }

  // Objects in an answer become objects the page can call.
  wrap(answer) {
    const value = (v) =>
      v !== null && typeof v === "object" && typeof v.object === "number"
        ? lateBound(this, v.object)
        : v;
    answer.value = value(answer.value);
    for (const name of Object.keys(answer.out || {})) answer.out[name] = value(answer.out[name]);
    return answer;
  }

  on(name, listener) {
    if (!this.listeners.has(name)) this.listeners.set(name, new Set());
    this.listeners.get(name).add(listener);
    if (!this.events) this.events = this.readEvents();
  }

  off(name, listener) {
    this.listeners.get(name)?.delete(listener);
  }

  // Reads the session's server-sent events (fetch, so that the token goes
  // in a header and never in an address).
  async readEvents() {
    this.abort = new AbortController();
    let answer;
    try {
      answer = await fetch(this.base + "/events", {
        headers: { Authorization: `Bearer ${this.token}` },
        signal: this.abort.signal,
      });
    } catch (e) {
      return;
    }
    if (!answer.ok || !answer.body) return;
    const reader = answer.body.getReader();
    const decoder = new TextDecoder();
    let text = "";
    for (;;) {
      let piece;
      try {
        piece = await reader.read();
      } catch (e) {
        return;
      }
      if (piece.done) return;
      text += decoder.decode(piece.value, { stream: true });
      let end;
      while ((end = text.indexOf("\n\n")) >= 0) {
        const block = text.slice(0, end);
        text = text.slice(end + 2);
        let name = "message", data = "";
        for (const line of block.split("\n")) {
          if (line.startsWith("event: ")) name = line.slice(7);
          else if (line.startsWith("data: ")) data += line.slice(6);
        }
        if (!data) continue;
        for (const listener of this.listeners.get(name) || []) listener(JSON.parse(data));
      }
    }
  }

  async close() {
    if (this.closed) return;
    try {
      await this.request("DELETE", "");
    } finally {
      this.closed = true;
      this.abort?.abort();
    }
  }
}

async function readAnswer(answer) {
  let body = null;
  try {
    body = await answer.json();
  } catch (e) {
    body = null;
  }
  if (answer.ok) return body ?? {};
  const reason = body?.error ?? `status ${answer.status}`;
  const advice = answer.status === 401 || answer.status === 410
    ? "; the session ended (closed, idle too long or the agent restarted): create the object again"
    : "";
  throw new DovetailError(`the Dovetail agent refused the request: ${reason}${advice}`, answer.status);
}

// An object whose methods are looked up by name when called.
function lateBound(session, object) {
  const own = {
    [HANDLE]: object ?? null,
    on: (name, listener) => session.on(name, listener),
    off: (name, listener) => session.off(name, listener),
    close: () => session.close(),
    // Answered here: JSON.stringify must not call the object.
    toJSON: () => (object === undefined ? "[SourceControl]" : `[object ${object}]`),
  };
  return new Proxy(own, {
    get(target, name) {
      if (name in target) return target[name];
      // Not a promise: `await` must not take the object for one.
      if (typeof name !== "string" || name === "then") return undefined;
      return (...args) => session.call(object, name, args);
    },
  });
}

class Agent {
  constructor(url) {
    this.url = url.replace(/\/+$/, "");
  }

  // Opens a session holding a new object of `progId`.
  async createObject(progId = "Dovetail.SourceControl") {
    let answer;
    try {
      answer = await fetch(`${this.url}/v1/sessions`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ progId }),
      });
    } catch (e) {
      throw await this.unreachable();
    }
    const opened = await readAnswer(answer);
    return lateBound(new Session(this.url, opened.session, opened.token), undefined);
  }

  // Tells a stopped agent from one that refuses this page: an opaque answer
  // means something answers at the address.
  async unreachable() {
    const origin = globalThis.location?.origin ?? "this page's origin";
    let answers = false;
    try {
      await fetch(`${this.url}/v1/sessions`, { mode: "no-cors" });
      answers = true;
    } catch (e) {
      answers = false;
    }
    if (answers) {
      return new DovetailError(`the Dovetail agent at ${this.url} refuses pages of ${origin}; ` +
        `allow them with: dovetail agent allow ${origin}`);
    }
    return new DovetailError(`no Dovetail agent answers at ${this.url}; start it with: ` +
      `dovetail agent (and allow this page with: dovetail agent allow ${origin})`);
  }
}

export const Dovetail = {
  DEFAULT_AGENT,
  DovetailError,

  // The agent at options.agent (else the default address), once it answers
  // that it runs and takes this page's origin.
  async connect(options = {}) {
    const agent = new Agent(options.agent ?? DEFAULT_AGENT);
    let answer;
    try {
      answer = await fetch(`${agent.url}/v1`);
    } catch (e) {
      throw await agent.unreachable();
    }
    await readAnswer(answer);
    return agent;
  },

  // An out argument named `name`; with a value, an in/out one starting there.
  out(name, value) {
    const marker = { out: name };
    if (value !== undefined) marker.value = argument(value);
    // Printed as the script host writes it: &name or &name=value.
    const toJSON = () => value === undefined ? `&${name}` : `&${name}=${JSON.stringify(value)}`;
    return { [OUT]: marker, toJSON };
  },

  // A value of an exact type: Dovetail.typed("i2", 5), ("cy", "1.25"), ("empty").
  typed(type, value) {
    return value === undefined ? { type } : { type, value };
  },
};

export default Dovetail;
