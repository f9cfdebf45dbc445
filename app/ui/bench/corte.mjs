// Benchmark: the cut-ready screen opening on 2,000 shots whose thumbnails are slices of one pack
// file, from navigation to the first frame painted with every thumbnail decoded, as a ratio of a
// page of 2,000 plain <img> of the same slices, both in Debian's Chromium in the same run. The
// state is the engine's recorded one; the sheet has the fields of the engine's `hoja` rows.
// node bench/corte.mjs [veces]
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import * as esbuild from "esbuild";
import { chromium } from "playwright-core";
import { partir_jpeg } from "../src/cuadros.js";

const PLANOS = 2000;
const veces = Number(process.argv[2] || 5);
const raiz = new URL("..", import.meta.url).pathname;
const PACK = "/proyecto/miniaturas/pack.bin";

// 2,000 distinct thumbnails, one after the other in one pack.
const jpegs = partir_jpeg(execFileSync("ffmpeg", ["-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25",
  "-frames:v", String(PLANOS), "-c:v", "mjpeg", "-q:v", "5", "-f", "image2pipe", "pipe:1"], { maxBuffer: 1 << 28 }));
const pack = Buffer.concat(jpegs);
let desde = 0;
const trozos = jpegs.map((j) => {
  const r = `${desde}-${j.length}`;
  desde += j.length;
  return r;
});

const estado = fs.readFileSync(new URL("../tests/registros/estado_armado.ndjson", import.meta.url), "utf8").split("\n").filter(Boolean)
  .map((l) => JSON.parse(l)).find((e) => e.tipo === "resultado");
const camaras = ["A", "B", "C"];
const hoja = Array.from({ length: PLANOS }, (_, k) => {
  const elegido = k % 3 === 0;
  const archivo = `C${String(Math.floor(k / 8)).padStart(4, "0")}.MP4`;
  return {
    clave: `${archivo}:${k % 8}`, camara: camaras[k % 3], archivo, ruta: `/material/${camaras[k % 3]}/${archivo}`,
    cuando: 1.7e9 + k * 12, inicio: (k % 8) * 6, fin: (k % 8) * 6 + 4, giro: 0, miniatura: `${PACK}#${trozos[k]}`, elegido,
    ...(elegido ? { orden: k / 3 + 1, discurso: false, rescatado_usuario: false }
      : { grupo: "movido", motivo: "movido", exceso: { medida: "temblor", limite: 1, valor: 2.5, sentido: "mayor" } }),
  };
});
const estadoBanco = { ...estado, camaras: camaras.map((n) => ({ id: n, nombre: n })), planos: Math.ceil(PLANOS / 3) };

const pantalla = await esbuild.build({
  stdin: {
    contents: `
      import React from "react";
      import { createRoot } from "react-dom/client";
      import { CutReadyScreen } from "./src/pantallas/corte.jsx";
      import { texts_for } from "./src/catalogo.js";
      import { media_base } from "./src/motor.js";
      await media_base();
      const nada = () => {};
      createRoot(document.getElementById("raiz")).render(
        React.createElement(CutReadyScreen, { dir: "/proyecto", estado: ${JSON.stringify(estadoBanco)}, rec: null, t: texts_for("es"), idioma: "es",
          seguimiento: { nuevo_id: (p) => p + "-1" }, exportar: nada, volverMesa: nada }));`,
    resolveDir: raiz, loader: "jsx",
  },
  bundle: true, format: "esm", minify: true, write: false, jsx: "automatic", loader: { ".js": "jsx" },
  define: { "process.env.NODE_ENV": '"production"' }, logLevel: "warning",
});
const guion = pantalla.outputFiles[0].contents;
const css = fs.readFileSync(new URL("../src/estilo.css", import.meta.url));

// Until every image of the page is decoded, then one more frame: the time since navigation.
const MEDIR = `new Promise((ok) => { const mirar = () => { const im = [...document.images];
  if (im.length >= ${PLANOS} && im.every((i) => i.complete && i.naturalWidth > 0)) requestAnimationFrame(() => requestAnimationFrame(() => ok(performance.now())));
  else setTimeout(mirar, 5); }; mirar(); })`;

let base = "";
const servidor = http.createServer((req, res) => {
  const u = new URL(req.url, "http://x");
  if (u.pathname.startsWith("/v/")) {
    const [d, n] = u.searchParams.get("r").split("-").map(Number);
    return res.writeHead(200, { "content-type": "image/jpeg", "cache-control": "no-store" }).end(pack.subarray(d, d + n));
  }
  if (u.pathname === "/pantalla.js") return res.writeHead(200, { "content-type": "text/javascript" }).end(guion);
  if (u.pathname === "/estilo.css") return res.writeHead(200, { "content-type": "text/css" }).end(css);
  if (u.pathname === "/pantalla") return res.writeHead(200, { "content-type": "text/html" })
    .end('<!doctype html><link rel="stylesheet" href="/estilo.css"><div id="raiz"></div><script type="module" src="/pantalla.js"></script>');
  if (u.pathname === "/llano") return res.writeHead(200, { "content-type": "text/html" })
    .end(`<!doctype html><div>${hoja.map((p) => `<img alt="" src="${base}/${encodeURIComponent(PACK)}?r=${p.miniatura.split("#")[1]}">`).join("")}</div>`);
  if (u.pathname === "/invoke" && req.method === "POST") {
    let cuerpo = "";
    req.on("data", (c) => (cuerpo += c));
    req.on("end", () => {
      const { comando, args } = JSON.parse(cuerpo);
      const valor = comando === "videos_base" ? base : comando === "motor_consultar" && args.args[0] === "hoja" ? [{ tipo: "resultado", planos: hoja }] : null;
      res.writeHead(200, { "content-type": "application/json" }).end(JSON.stringify(valor === null ? { ok: false, error: "no" } : { ok: true, valor }));
    });
    return;
  }
  res.writeHead(404).end();
});
await new Promise((ok) => servidor.listen(0, "127.0.0.1", ok));
const origen = `http://127.0.0.1:${servidor.address().port}`;
base = `${origen}/v`;

const navegador = await chromium.launch({ executablePath: "/usr/bin/chromium", args: process.getuid?.() === 0 ? ["--no-sandbox"] : [] });
const abrir = async (ruta) => {
  const contexto = await navegador.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await contexto.newPage();
  await page.goto(`${origen}${ruta}`);
  const ms = await page.evaluate(MEDIR);
  const n = await page.evaluate(() => document.images.length);
  await contexto.close();
  if (n < PLANOS) throw new Error(`${ruta}: ${n} imágenes`);
  return ms;
};
let pantallaMs = Infinity, llanoMs = Infinity;
for (let i = 0; i < veces; i++) {
  llanoMs = Math.min(llanoMs, await abrir("/llano"));
  pantallaMs = Math.min(pantallaMs, await abrir("/pantalla"));
}
await navegador.close();
servidor.close();
console.log(`${PLANOS} planos con miniaturas empaquetadas (${(pack.length / 1e6).toFixed(1)} MB); ${PLANOS} <img> sueltos: ${llanoMs.toFixed(0)} ms`);
console.log(`pantalla Corte listo hasta el primer cuadro con todo: ${pantallaMs.toFixed(0)} ms, razón ${(pantallaMs / llanoMs).toFixed(2)}`);
