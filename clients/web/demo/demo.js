// The demo page: each step is a function of `window.demo` (the buttons call
// them with the fields' values; the browser test calls them directly).
import { Dovetail } from "../dovetail.js";

const $ = (id) => document.getElementById(id);
let sc = null;

function log(text, failed = false) {
  const line = document.createElement("div");
  line.textContent = text;
  if (failed) line.className = "failed";
  $("log").append(line);
  $("log").scrollTop = $("log").scrollHeight;
}

// Logs a call's answer the way the script host prints it.
function shown(call, answer) {
  log(`> ${call}\n= ${answer.result}` +
    Object.entries(answer.out || {}).map(([k, v]) => `\n  ${k} = ${v?.toJSON ? v.toJSON() : JSON.stringify(v)}`).join("") +
    (answer.errors || []).map(([n, t]) => `\n  error ${n ?? ""}: ${t}`).join(""),
    answer.hresult < 0);
  return answer;
}

// Shows the fields a step was called with (by a button or by a test).
function show(f) {
  for (const [id, value] of Object.entries(f)) {
    if (id !== "password" && $(id)) $(id).value = value;
  }
  return f;
}

async function run(name, args) {
  if (!sc) throw new Error("connect first");
  // Out arguments print themselves as the script host writes them (&name).
  const printed = args.map((a) => (a?.toJSON ? a.toJSON() : JSON.stringify(a))).join(" ");
  return shown(`${name} ${printed}`, await sc[name](...args));
}

const vaultFile = (folder, name) => folder.replace(/\/?$/, "/") + name;

const demo = {
  async connect(f) {
    const { agent, vault, user, password } = show(f);
    const connection = await Dovetail.connect(agent ? { agent } : {});
    sc = await connection.createObject("Dovetail.SourceControl");
    sc.on("progress", (p) => {
      $("progress").value = p.percent;
      $("progressText").textContent =
        `${p.percent}% - ${p.bytes} of ${p.totalBytes} bytes at ${p.bytesPerSecond} bytes/s` +
        (p.secondsLeft ? `, ${p.secondsLeft} s left` : "");
      demo.progress.push(p);
      for (const waiter of [...waiters]) {
        if (waiter.wanted(p)) {
          waiters.delete(waiter);
          waiter.done(p);
        }
      }
    });
    await run("SetUserName", [user]);
    await sc.SetPassword(password);
    log(`> SetPassword "***"`);
    const answer = await run("Init", [4, vault]);
    $("status").textContent = answer.result === "S_OK" ? "connected" : "Init failed";
    return answer;
  },
  checkIn: (f) => run("CHECKIN", [show(f).localFolder, f.vaultFolder, "", 68, "1", "checked in from the demo page"]),
  list: (f) => run("GetChildren", [show(f).vaultFolder, Dovetail.out("listing")]),
  async getReadOnly(f) {
    const { vaultFolder, workFolder, fileName } = show(f);
    await run("SetWorkingFolder", [vaultFolder.replace(/\/$/, ""), workFolder]);
    return run("GetFile", [vaultFile(vaultFolder, fileName), Dovetail.out("local", ""), 16, ""]);
  },
  checkOut: (f) =>
    run("GetFile", [vaultFile(show(f).vaultFolder, f.fileName), Dovetail.out("local", ""), 4, ""]),
  async checkInRevision(f) {
    const { vaultFolder, workFolder, fileName } = show(f);
    const local = vaultFile(workFolder, fileName);
    return run("CHECKIN", [local, vaultFile(vaultFolder, fileName), "", 2, "2", "a new revision"]);
  },
  async linkParts(f) {
    const { vaultFolder, fileName, partName } = show(f);
    const cut = (path) => [path.slice(path.lastIndexOf("/") + 1), path.slice(0, path.lastIndexOf("/") + 1)];
    const [file, fileFolder] = cut(vaultFile(vaultFolder, fileName));
    const [part, partFolder] = cut(vaultFile(vaultFolder, partName));
    await run("CreateParent", [file, fileFolder, "", "", true, 1]);
    await run("AddLink", [file, fileFolder, part, partFolder, "", 1, 1]);
    return run("Submit", []);
  },
  async showLinks(f) {
    const { vaultFolder, fileName } = show(f);
    const answer = await run("GetLinks", [vaultFile(vaultFolder, fileName), 1, false, Dovetail.out("doc")]);
    const names = [];
    if (answer.out.doc && answer.out.doc.xml) {
      const xml = await answer.out.doc.xml();
      const parsed = new DOMParser().parseFromString(xml.value, "application/xml");
      for (const file of parsed.querySelectorAll("file")) {
        names.push(`${file.querySelector("vpath")?.textContent ?? ""}${file.querySelector("name")?.textContent ?? ""}`);
      }
    }
    $("links").replaceChildren(...(names.length ? names : ["no links"]).map((n) => {
      const li = document.createElement("li");
      li.textContent = n;
      return li;
    }));
    return { ...answer, links: names };
  },
  progress: [],
  // The first progress event, seen or to come, that `wanted` accepts.
  waitForProgress(wanted) {
    const seen = demo.progress.find(wanted);
    if (seen) return Promise.resolve(seen);
    return new Promise((done) => waiters.add({ wanted, done }));
  },
};
const waiters = new Set();

function fields() {
  const f = {};
  for (const id of ["agent", "vault", "user", "password", "localFolder", "vaultFolder", "workFolder",
    "fileName", "partName"]) f[id] = $(id).value;
  return f;
}

$("origin").textContent = location.origin;
$("agent").value = new URLSearchParams(location.search).get("agent") ?? Dovetail.DEFAULT_AGENT;
$("vault").value = location.origin + "/";
for (const step of ["connect", "checkIn", "list", "getReadOnly", "checkOut", "checkInRevision", "linkParts", "showLinks"]) {
  $(step).addEventListener("click", () =>
    demo[step](fields()).catch((e) => log(e.message, true)));
}
window.demo = demo;
window.Dovetail = Dovetail;
