// What the browser tests share: Debian's Chromium, quelmora-banco started with a data folder of
// the test's own, projects made by the real engine on generated clips, and waiting on the page.
import { before, after, describe } from "node:test";
import { spawn, execFile, execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";

export const config = fs.existsSync("prueba.json") ? JSON.parse(fs.readFileSync("prueba.json", "utf8")) : null;
export const omitir = config ? false : "sin prueba.json: corre desde la carpeta de la interfaz de la compilación";
export const entorno = { navegador: null, tmp: null, chromium: null, cerrando: false };
export const CHROMIUM_CAIDO = "quelmora-banco: chromium terminó por su cuenta";
const bancos = [];

before(async () => {
  if (!config) return;
  ({ chromium: entorno.chromium } = await import("playwright-core"));
  entorno.navegador = await entorno.chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: process.getuid?.() === 0 ? ["--no-sandbox"] : [],
  });
  // A browser that ends before the file closes it crashed on its own: the line tells the file's
  // runner (correr_navegador.sh) to run the file once more.
  entorno.navegador.on("disconnected", () => {
    if (!entorno.cerrando) process.stderr.write(`\n${CHROMIUM_CAIDO}\n`);
  });
  entorno.tmp = fs.mkdtempSync(path.join(os.tmpdir(), "quelmora-navegador-"));
  fs.mkdirSync(path.join(entorno.tmp, "tmp"));
  fs.mkdirSync(config.capturas, { recursive: true });
});

// Jobs the bench started run in process groups of their own and outlive it: end every process
// whose command line names the test folder, or an engine still building would write there again.
function terminar_en(carpeta) {
  for (const pid of fs.readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    try {
      if (fs.readFileSync(`/proc/${pid}/cmdline`, "utf8").includes(carpeta)) process.kill(Number(pid), "SIGKILL");
    } catch {}
  }
}

after(async () => {
  for (const b of bancos) b.kill("SIGKILL");
  entorno.cerrando = true;
  if (entorno.navegador) await entorno.navegador.close();
  if (entorno.tmp) terminar_en(entorno.tmp);
  // An engine killed a moment ago may still be writing in its project: retry a folder not yet empty.
  if (entorno.tmp) fs.rmSync(entorno.tmp, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
});

export const ruvo = () => path.join(config.recursos, "motor", "ruvo");

// The pid the engine's state gives for the project's running job.
export function pid_del_trabajo(dir) {
  const lineas = execFileSync(ruvo(), ["estado", "--proyecto", dir], { encoding: "utf8" }).split("\n").filter(Boolean).map((l) => JSON.parse(l));
  const t = lineas.find((e) => e.tipo === "resultado")?.trabajo;
  return t?.estado === "corriendo" ? t.pid : null;
}

// Starts the bridge, `extra` added to its environment; resolves to its page address and the process.
// Its engines' temporary files (thumbnails being extracted) go in the test folder, so an engine
// killed at the end leaves none in the system's.
export function banco(puerto = 0, extra = {}) {
  const p = spawn(config.banco, ["--recursos", config.recursos, "--puerto", String(puerto)], {
    env: { ...process.env, XDG_DATA_HOME: path.join(entorno.tmp, "datos"), TMPDIR: path.join(entorno.tmp, "tmp"), ...extra },
    stdio: ["ignore", "pipe", "inherit"],
  });
  bancos.push(p);
  return new Promise((ok, mal) => {
    const rl = readline.createInterface({ input: p.stdout });
    rl.once("line", (url) => ok({ url, proceso: p, puerto: Number(new URL(url).port) }));
    p.once("exit", (c) => mal(new Error(`quelmora-banco terminó con ${c}`)));
  });
}

// The file's one bridge, started at its first use, for the tests that need no bridge of their own:
// those that give it an environment, read its call log, send window drags (a drag reaches every
// page of a bridge) or quit it start their own with `banco`.
let comun = null;
export function banco_comun() {
  comun ??= banco();
  return comun;
}

// A generated clip of `segundos` at `ruta`, from the lavfi source `fuente`.
const ordenClip = (ruta, segundos, fuente) => ["-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", `${fuente}=size=320x180:rate=25:duration=${segundos}`,
  "-c:v", "libx264", "-pix_fmt", "yuv420p", ruta];
export function clip(ruta, segundos = 2, fuente = "testsrc2") {
  fs.mkdirSync(path.dirname(ruta), { recursive: true });
  execFileSync("ffmpeg", ordenClip(ruta, segundos, fuente));
}

// The engine's commands that make a two-camera project from <dir>/cam and <dir>/cam2 and build it.
const ordenesDosCamaras = (dir, nombre, p) => [
  ["crear", "--proyecto", p, "--nombre", nombre, "--camara", `A=${path.join(dir, "cam")}`, "--camara", `B=${path.join(dir, "cam2")}`,
    "--sin-discursos", "--sin-transcribir"],
  ["analizar", "--proyecto", p],
  ["armar", "--proyecto", p],
];

// A two-camera project made, analysed and built by the engine from the clips in <dir>/cam and <dir>/cam2.
export function armarDosCamaras(dir, nombre) {
  const p = path.join(dir, "p");
  for (const orden of ordenesDosCamaras(dir, nombre, p)) execFileSync(ruvo(), orden, { stdio: "ignore" });
  return p;
}

// Two cameras of three generated 20-s clips (a and b on the first, c on the second), built by the engine.
export function armarTresClips(nombre, titulo) {
  const dir = path.join(entorno.tmp, nombre);
  clip(path.join(dir, "cam", "a.mp4"), 20, "testsrc");
  clip(path.join(dir, "cam", "b.mp4"), 20, "smptebars");
  clip(path.join(dir, "cam2", "c.mp4"), 20);
  return armarDosCamaras(dir, titulo);
}

// Cameras as a user's cards name them: each camera is its folder's name, one of them long.
export const CAMARAS_REALES = ["Sony A7S III - cámara principal del altar", "CamB"];

// A generated video with a tone of `tono` Hz, from lavfi source `fuente`.
const ordenClipSonoro = (ruta, fuente, tono, segundos) => ["-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", `${fuente}=size=320x240:rate=25`,
  "-f", "lavfi", "-i", `sine=f=${tono}`, "-t", String(segundos), "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", ruta];
export function clipSonoro(ruta, fuente, tono, segundos = 20) {
  fs.mkdirSync(path.dirname(ruta), { recursive: true });
  execFileSync("ffmpeg", ordenClipSonoro(ruta, fuente, tono, segundos));
}

// The engine's command that makes a project of one camera from <dir>/CamA.
const ordenProyecto = (dir, nombre) => ["crear", "--proyecto", path.join(dir, "p"), "--nombre", nombre,
  "--camara", `A=${path.join(dir, "CamA")}`, "--sin-transcribir", "--sin-discursos"];

// A project of one camera with a generated video of `segundos`.
export function proyecto(nombre, segundos) {
  const dir = path.join(entorno.tmp, nombre);
  clip(path.join(dir, "CamA", "C0001.mp4"), segundos);
  execFileSync(ruvo(), ordenProyecto(dir, nombre), { stdio: "ignore" });
  return path.join(dir, "p");
}

// Runs `programa` in a process of its own and resolves to its standard output; fails with its
// standard error when it fails.
export function ejecutar(programa, args, opciones = {}) {
  return new Promise((ok, mal) => {
    execFile(programa, args, { encoding: "utf8", maxBuffer: 64 << 20, ...opciones }, (e, salida, errores) => {
      if (e) mal(new Error(`${path.basename(programa)} ${args.join(" ")}: ${errores || e.message}`));
      else ok(salida);
    });
  });
}

// The same fixtures made without holding node's event loop: tests that run side by side in one
// file use these, so one test's engine run does not stall another's page.
export const fondo = {
  motor: (args, opciones) => ejecutar(ruvo(), args, opciones),
  async clip(ruta, segundos = 2, fuente = "testsrc2") {
    fs.mkdirSync(path.dirname(ruta), { recursive: true });
    await ejecutar("ffmpeg", ordenClip(ruta, segundos, fuente));
  },
  async clipSonoro(ruta, fuente, tono, segundos = 20) {
    fs.mkdirSync(path.dirname(ruta), { recursive: true });
    await ejecutar("ffmpeg", ordenClipSonoro(ruta, fuente, tono, segundos));
  },
  async armarDosCamaras(dir, nombre) {
    const p = path.join(dir, "p");
    for (const orden of ordenesDosCamaras(dir, nombre, p)) await fondo.motor(orden);
    return p;
  },
  async armarTresClips(nombre, titulo) {
    const dir = path.join(entorno.tmp, nombre);
    // One after another, as the engine may order a camera's clips by when they were written.
    await fondo.clip(path.join(dir, "cam", "a.mp4"), 20, "testsrc");
    await fondo.clip(path.join(dir, "cam", "b.mp4"), 20, "smptebars");
    await fondo.clip(path.join(dir, "cam2", "c.mp4"), 20);
    return fondo.armarDosCamaras(dir, titulo);
  },
  // Two cameras named after their folders (CAMARAS_REALES) with three generated clips of
  // `segundos`, C0001 and C0002 on the first, MVI_0001 on the second, made and analysed by the
  // engine: {p, a, b}, the project and the two camera folders.
  async analizarConNombres(nombre, titulo, segundos) {
    const dir = path.join(entorno.tmp, nombre);
    const [a, b] = CAMARAS_REALES.map((c) => path.join(dir, c));
    await fondo.clip(path.join(a, "C0001.MP4"), segundos, "testsrc");
    await fondo.clip(path.join(a, "C0002.MP4"), segundos, "smptebars");
    await fondo.clip(path.join(b, "MVI_0001.MP4"), segundos);
    const p = path.join(dir, "p");
    await fondo.motor(["crear", "--proyecto", p, "--nombre", titulo, ...[a, b].flatMap((c) => ["--camara", `${path.basename(c)}=${c}`]),
      "--sin-discursos", "--sin-transcribir"]);
    await fondo.motor(["analizar", "--proyecto", p]);
    return { p, a, b };
  },
  // The same with 20-s clips, built by the engine too.
  async armarConNombres(nombre, titulo) {
    const { p } = await fondo.analizarConNombres(nombre, titulo, 20);
    await fondo.motor(["armar", "--proyecto", p]);
    return p;
  },
  async proyecto(nombre, segundos) {
    const dir = path.join(entorno.tmp, nombre);
    await fondo.clip(path.join(dir, "CamA", "C0001.mp4"), segundos);
    await fondo.motor(ordenProyecto(dir, nombre));
    return path.join(dir, "p");
  },
};

// Waits for `fn` to answer something true, asking every 100 ms; it is asked once more after the
// time is up, so a test whose process was busy when the time ran out is not failed unasked.
export async function esperar(fn, ms = 240000) {
  const hasta = Date.now() + ms;
  for (;;) {
    const ultima = Date.now() >= hasta;
    const v = await fn();
    if (v) return v;
    if (ultima) throw new Error("tiempo agotado");
    await new Promise((ok) => setTimeout(ok, 100));
  }
}

// Every engine query the page asks through the bridge, as its argument list, in order.
export async function anotar_consultas(page) {
  const consultas = [];
  await page.route("**/invoke", async (route) => {
    const c = JSON.parse(route.request().postData() || "{}");
    if (c.comando === "motor_consultar") consultas.push(c.args.args);
    await route.fallback();
  });
  return consultas;
}

// The bridge's page has no webview: what the window's webview does with the page's zoom
// (`plugin:webview|set_webview_zoom`) is done here, to Chromium's page, as the webview does it: the
// window keeps its size in screen pixels, the page is laid out in window / zoom CSS pixels and drawn
// at zoom screen pixels each. `page.zoom()` is the zoom in force.
async function hacer_de_webview(contexto, page) {
  const cdp = await contexto.newCDPSession(page);
  let zoom = 1;
  const aplicar = async (z) => {
    const v = page.viewportSize();
    if (!v || !(z > 0)) return;
    zoom = z;
    await cdp.send("Emulation.setDeviceMetricsOverride", { width: Math.round(v.width / z), height: Math.round(v.height / z), deviceScaleFactor: z, mobile: false })
      .catch(() => {});
  };
  page.on("request", (r) => {
    if (!r.url().endsWith("/invoke") || r.method() !== "POST") return;
    try {
      const c = JSON.parse(r.postData() || "{}");
      if (c.comando === "plugin:webview|set_webview_zoom") aplicar(Number(c.args?.value));
    } catch {}
  });
  page.zoom = () => zoom;
}

// A page whose preferences start with `prefs` (the language already chosen and the new-project
// tour seen, unless said).
export async function abrir(contexto, url, prefs = {}) {
  const page = await contexto.newPage();
  // A loaded machine (the whole suite beside the engine's long tests) can be slow to draw.
  page.setDefaultTimeout(90000);
  const errores = [];
  page.on("pageerror", (e) => errores.push(String(e)));
  await hacer_de_webview(contexto, page);
  await page.addInitScript((cambios) => {
    if (sessionStorage.getItem("prefs-puestas")) return;
    sessionStorage.setItem("prefs-puestas", "1");
    const p = JSON.parse(localStorage.getItem("ruvo.prefs") || "{}");
    localStorage.setItem("ruvo.prefs", JSON.stringify({ bienvenida: true, recorridoApp: true, ...p, ...cambios }));
  }, prefs);
  await page.goto(url);
  return { page, errores };
}

// The engine commands sent through the bridge, in order, with when each was sent.
export async function grabar_consultas(page) {
  const lista = [];
  await page.route("**/invoke", async (route) => {
    const cuerpo = JSON.parse(route.request().postData() || "{}");
    if (cuerpo.comando === "motor_consultar") lista.push({ args: cuerpo.args.args, t: Date.now() });
    try {
      await route.fulfill({ response: await route.fetch() });
    } catch {
      // the page closed first
    }
  });
  return lista;
}

// Runs `f` with the table model of project `dir`.
export const modelo = (page, dir, f) => page.evaluate(([d, cuerpo]) => {
  // eslint-disable-next-line no-new-func
  return new Function("m", cuerpo)(window.quelmora.tablas.de(d).modelo);
}, [dir, f]);

// Opens project `dir` from the start screen and waits for its table.
export async function entrarMesa(page, dir) {
  await page.waitForSelector('main[data-motor="listo"]');
  await page.click(`.proyecto[data-dir="${dir}"]`);
  await page.waitForSelector('[data-pantalla="mesa"]', { timeout: 60000 });
}

// Moves the movement control to its end and saves the controls as profile `nombre`.
export async function guardarPerfilMovido(page, nombre) {
  await page.focus("#r-mov");
  await page.keyboard.press("End");
  await page.click("#guardarPerfil");
  await page.keyboard.type(nombre);
  await page.keyboard.press("Enter");
  await page.waitForSelector("#perfiles");
}

// Tells the page what the window tells it of a drag or a drop (`ventana:soltar`), through the
// bridge of the page `page`: {tipo: "encima" | "salir" | "soltar", x, y, rutas}.
export async function ventana(page, detalle) {
  const u = new URL(page.url());
  const r = await fetch(`${u.origin}/${u.pathname.split("/")[1]}/ventana`, { method: "POST", body: JSON.stringify(detalle) });
  if (!r.ok) throw new Error(`ventana: ${r.status}`);
}

// The folder and file dialog's double on page `page`: each `plugin:dialog|open` is answered with
// `respuesta(opciones)`; the returned list collects the options it was asked with.
export async function doble_dialogo(page, respuesta) {
  const pedidos = [];
  await page.route("**/invoke", async (route) => {
    const c = JSON.parse(route.request().postData() || "{}");
    if (c.comando !== "plugin:dialog|open") return route.fallback();
    pedidos.push(c.args.options);
    return route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ ok: true, valor: respuesta(c.args.options) }) });
  });
  return pedidos;
}

// The tests of a file that share no project run side by side, `n` at a time, each with its own
// browser context on the file's one browser and, most, the file's one bridge.
export function juntas(nombre, n, cuerpo) {
  return describe(nombre, { concurrency: n }, cuerpo);
}

// What of the page's controls and texts a user cannot see whole: standing past the window's edge,
// cut by an ancestor that hides or scrolls its overflow, or a text cut inside its own box (a
// text shortened on purpose with an ellipsis and its whole text as tooltip excepted). Each entry
// names the element (id, classes and its first words) and how it is cut.
export const cortados = (page) => page.evaluate(() => {
  const mal = [];
  const ancho = document.documentElement.clientWidth;
  const nombre = (el) => {
    const clases = typeof el.className === "string" && el.className.trim() ? `.${el.className.trim().split(/\s+/).join(".")}` : "";
    const texto = (el.getAttribute("aria-label") || el.textContent || el.value || "").trim().replace(/\s+/g, " ").slice(0, 40);
    return `${el.tagName.toLowerCase()}${el.id ? `#${el.id}` : ""}${clases} «${texto}»`;
  };
  const visible = (el) => {
    const r = el.getBoundingClientRect();
    if (r.width < 1 || r.height < 1) return false;
    for (let a = el; a; a = a.parentElement) {
      const s = getComputedStyle(a);
      if (s.visibility === "hidden" || Number(s.opacity) === 0 || a.getAttribute("aria-hidden") === "true") return false;
    }
    return true;
  };
  const CONTROLES = new Set(["BUTTON", "INPUT", "SELECT", "TEXTAREA", "A", "CANVAS", "VIDEO", "IMG"]);
  const textos = (el) => [...el.childNodes].filter((n) => n.nodeType === 3 && n.textContent.trim());
  // The box a user must see: a control's own box, else the extent of its own text.
  const caja = (el) => {
    if (CONTROLES.has(el.tagName)) return el.getBoundingClientRect();
    const rango = document.createRange();
    const rs = textos(el).map((n) => { rango.selectNodeContents(n); return rango.getBoundingClientRect(); }).filter((r) => r.width > 0);
    if (!rs.length) return null;
    return { left: Math.min(...rs.map((r) => r.left)), right: Math.max(...rs.map((r) => r.right)),
      top: Math.min(...rs.map((r) => r.top)), bottom: Math.max(...rs.map((r) => r.bottom)) };
  };
  // Shortened on purpose: an ellipsis, its whole text in the tooltip over it.
  const plano = (t) => (t ?? "").trim().replace(/\s+/g, " ");
  const adrede = (el) => {
    const t = getComputedStyle(el).textOverflow === "ellipsis" && el.closest("[title], [data-tip]");
    return Boolean(t) && `${plano(t.getAttribute("title"))} ${plano(t.getAttribute("data-tip"))}`.includes(plano(el.textContent));
  };
  for (const el of document.body.querySelectorAll("*")) {
    if (!CONTROLES.has(el.tagName) && !textos(el).length) continue;
    if (!visible(el)) continue;
    // A text shortened on purpose shows its own box.
    const r = adrede(el) ? el.getBoundingClientRect() : caja(el);
    if (!r) continue;
    if (r.left < -0.5 || r.right > ancho + 0.5) {
      mal.push(`${nombre(el)}: ${Math.round(r.left)}–${Math.round(r.right)} de ${ancho} px`);
      continue;
    }
    // What a list scrolls away is there for the user: past a box that scrolls up and down, the
    // boxes around it are not asked about the height.
    let cortado = null, alto = true;
    for (let a = el.parentElement; a && a !== document.body && !cortado; a = a.parentElement) {
      const s = getComputedStyle(a);
      const c = a.getBoundingClientRect();
      const fuera = r.top < c.top - 0.5 || r.bottom > c.bottom + 0.5;
      if (s.overflowX !== "visible" && (r.left < c.left - 0.5 || r.right > c.right + 0.5) && !adrede(a))
        cortado = `cortado a lo ancho por ${nombre(a).split(" «")[0]}`;
      else if (alto && fuera && ["auto", "scroll"].includes(s.overflowY)) alto = false;
      else if (alto && fuera && ["hidden", "clip"].includes(s.overflowY) && !adrede(a))
        cortado = `cortado a lo alto por ${nombre(a).split(" «")[0]}`;
    }
    if (!cortado && !adrede(el) && (getComputedStyle(el).overflowX !== "visible" || el.tagName === "INPUT") && el.scrollWidth > el.clientWidth + 1 && !["SELECT", "TEXTAREA"].includes(el.tagName))
      cortado = `texto de ${el.scrollWidth} px en ${el.clientWidth}`;
    if (!cortado && ["hidden", "clip"].includes(getComputedStyle(el).overflowY) && el.scrollHeight > el.clientHeight + 1)
      cortado = `texto de ${el.scrollHeight} px de alto en ${el.clientHeight}`;
    if (cortado) mal.push(`${nombre(el)}: ${cortado}`);
  }
  if (document.documentElement.scrollWidth > ancho + 0.5) mal.push(`la página mide ${document.documentElement.scrollWidth} px de ancho en ${ancho}`);
  return mal;
});
