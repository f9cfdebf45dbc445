// Builds the packaged interface: makes the sounds with sox and the font faces, bundles the
// script and style with esbuild (content tags in the names), and writes the 13 files into
// <salida>/dist together with <salida>/recursos_ui.cpp, each file Brotli-compressed.
//   node scripts/construir.mjs --salida <folder>
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { fileURLToPath } from "node:url";
import * as esbuild from "esbuild";

const raiz = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const i = process.argv.indexOf("--salida");
if (i < 0) throw new Error("falta --salida");
const salida = path.resolve(process.argv[i + 1]);
const gen = path.join(salida, "gen");
const dist = path.join(salida, "dist");
fs.rmSync(dist, { recursive: true, force: true });
fs.mkdirSync(path.join(gen, "sonidos"), { recursive: true });
fs.mkdirSync(path.join(gen, "fuentes"), { recursive: true });

// Sounds: short, quiet tones, 44.1 kHz mono 16-bit.
const SONIDOS = {
  aviso: ["synth", "0.25", "sine", "880", "fade", "0", "0.25", "0.2"],
  clac: ["synth", "0.03", "square", "1200", "fade", "0", "0.03", "0.02"],
  enviar: ["synth", "0.3", "sine", "660-1320", "fade", "0", "0.3", "0.15"],
  error: ["synth", "0.35", "triangle", "220", "fade", "0", "0.35", "0.2"],
  inicio: ["synth", "0.3", "sine", "523", "fade", "0.02", "0.3", "0.2"],
  interruptor: ["synth", "0.05", "square", "700", "fade", "0", "0.05", "0.03"],
  listo: ["synth", "0.4", "sine", "784", "fade", "0", "0.4", "0.3"],
  tecla: ["synth", "0.02", "sine", "1500", "fade", "0", "0.02", "0.015"],
};
for (const [nombre, efecto] of Object.entries(SONIDOS)) {
  execFileSync("sox", ["-D", "-n", "-r", "44100", "-c", "1", "-b", "16", path.join(gen, "sonidos", `${nombre}.wav`), ...efecto, "vol", "0.5"]);
}

// Font faces: the two weights of the condensed label typeface.
const fuentes = path.join(raiz, "node_modules", "@fontsource", "barlow-condensed", "files");
let css = "";
for (const peso of [600, 700]) {
  fs.copyFileSync(path.join(fuentes, `barlow-condensed-latin-${peso}-normal.woff2`), path.join(gen, "fuentes", `barlow-condensed-${peso}.woff2`));
  css += `@font-face{font-family:"Barlow Condensed";font-style:normal;font-weight:${peso};font-display:swap;src:url("./barlow-condensed-${peso}.woff2") format("woff2")}\n`;
}
fs.writeFileSync(path.join(gen, "fuentes", "fuentes.css"), css);

const r = await esbuild.build({
  entryPoints: { index: path.join(raiz, "src", "main.jsx") },
  bundle: true,
  format: "esm",
  minify: true,
  outdir: path.join(dist, "assets"),
  entryNames: "[name]-[hash]",
  assetNames: "[name]-[hash]",
  loader: { ".wav": "file", ".woff2": "file", ".js": "jsx" },
  nodePaths: [gen],
  jsx: "automatic",
  define: { "process.env.NODE_ENV": '"production"' },
  metafile: true,
  logLevel: "warning",
});
const salidas = Object.keys(r.metafile.outputs).map((f) => path.resolve(f));
const js = salidas.find((f) => f.endsWith(".js"));
const cssSalida = salidas.find((f) => f.endsWith(".css"));
let html = fs.readFileSync(path.join(raiz, "index.html"), "utf8");
html = html.replace("assets/index.js", `assets/${path.basename(js)}`).replace("assets/index.css", `assets/${path.basename(cssSalida)}`);
fs.writeFileSync(path.join(dist, "index.html"), html);

const TIPOS = { ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".css": "text/css; charset=utf-8", ".woff2": "font/woff2", ".wav": "audio/wav" };
const archivos = [path.join(dist, "index.html"), ...salidas.sort()];
if (archivos.length !== 13) throw new Error(`se esperaban 13 archivos, hay ${archivos.length}: ${archivos.join(", ")}`);

let cpp = "// Made by app/ui/scripts/construir.mjs: the packaged interface, Brotli-compressed.\n";
cpp += '#include "nucleo/contexto.h"\n\nnamespace quelmora {\n\nnamespace {\n';
const filas = [];
archivos.forEach((f, n) => {
  const datos = fs.readFileSync(f);
  const comp = zlib.brotliCompressSync(datos, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11 } });
  cpp += `const unsigned char r${n}[] = {${[...comp].join(",")}};\n`;
  const ruta = "/" + path.relative(dist, f).split(path.sep).join("/");
  filas.push(`    {"${ruta}", "${TIPOS[path.extname(f)]}", r${n}, ${comp.length}, ${datos.length}},`);
});
cpp += "}  // namespace\n\nextern const Recurso RECURSOS_UI[] = {\n" + filas.join("\n") + "\n};\n";
cpp += `extern const std::size_t N_RECURSOS_UI = ${archivos.length};\n\n}  // namespace quelmora\n`;
fs.writeFileSync(path.join(salida, "recursos_ui.cpp"), cpp);
console.log(filas.map((l) => l.trim().split(",")[0]).join("\n"));
