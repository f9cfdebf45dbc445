// Benchmark in Debian's Chromium: LienzoMesa's averaged drawing time (emaMs) with 5,000 fragments
// in view, as a ratio of drawing 5,000 plain rectangles on the same canvas in the same run.
// node bench/lienzo.mjs [cuadros]
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { tablaSintetica } from './tabla.mjs';

const raiz = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const cuadros = Number(process.argv[2] || 120);
const TIPOS = { '.js': 'text/javascript', '.html': 'text/html' };

// Serves app/ui's modules to the page, nothing outside it.
const servidor = http.createServer((req, res) => {
  const ruta = path.resolve(raiz, `.${decodeURIComponent(new URL(req.url, 'http://x').pathname)}`);
  if (!ruta.startsWith(raiz + path.sep) && ruta !== raiz) return res.writeHead(403).end();
  if (ruta.endsWith('/vacia.html') || ruta === raiz) return res.writeHead(200, { 'content-type': 'text/html' }).end('<!doctype html><body></body>');
  fs.readFile(ruta, (e, d) => (e ? res.writeHead(404).end() : res.writeHead(200, { 'content-type': TIPOS[path.extname(ruta)] ?? 'application/octet-stream' }).end(d)));
});
await new Promise((ok) => servidor.listen(0, '127.0.0.1', ok));
const base = `http://127.0.0.1:${servidor.address().port}`;
const navegador = await chromium.launch({ executablePath: '/usr/bin/chromium', args: process.getuid?.() === 0 ? ['--no-sandbox'] : [] });
try {
  const page = await navegador.newPage({ viewport: { width: 1400, height: 600 } });
  await page.goto(`${base}/vacia.html`);
  const r = await page.evaluate(async ([datos, n]) => {
    const { validarMesa } = await import('/mesa/datos.js');
    const { ModeloMesa } = await import('/mesa/modelo.js');
    const { ajustar } = await import('/mesa/linea.js');
    const { LienzoMesa } = await import('/mesa/lienzo.js');
    const { default: es } = await import('/src/textos/es.js');
    const lienzo = (w, h) => {
      const c = document.createElement('canvas');
      c.style.cssText = `display:block;width:${w}px;height:${h}px`;
      document.body.append(c);
      return c;
    };
    const tl = lienzo(1200, 410);
    const zoom = lienzo(1200, 22);
    const m = new ModeloMesa(validarMesa(datos));
    const l = new LienzoMesa(m, tl, zoom, { t: es });
    l.tam();
    ajustar(m, false);
    let t = 0;
    for (let k = 0; k < 400; k++) l.paso((t += 16));
    const visibles = [...m.pos.values()].filter((q) => q.aa > 0.01).length;
    l.emaMs = 0;
    l.dibujados = 0;
    for (let k = 0; k < n; k++) {
      l.marcar();
      l.paso((t += 16));
    }
    const g = tl.getContext('2d');
    let ema = 0;
    for (let k = 0; k < n; k++) {
      const t0 = performance.now();
      g.fillStyle = '#0E0D0B';
      g.fillRect(0, 0, 1200, 410);
      g.fillStyle = '#5BB8F0';
      for (let i = 0; i < visibles; i++) g.fillRect(186 + (i % 1000), 34 + (i % 7) * 50, 3, 40);
      const ms = performance.now() - t0;
      ema = k ? 0.9 * ema + 0.1 * ms : ms;
    }
    return { visibles, emaMs: l.emaMs, rect: ema, dibujados: l.dibujados };
  }, [tablaSintetica(125, 5000), cuadros]);
  console.log(`${r.visibles} fragmentos a la vista, ${r.dibujados} cuadros`);
  console.log(`LienzoMesa emaMs: ${r.emaMs.toFixed(2)} ms; 5000 rectángulos: ${r.rect.toFixed(2)} ms; razón ${(r.emaMs / r.rect).toFixed(1)}`);
} finally {
  await navegador.close();
  servidor.close();
}
