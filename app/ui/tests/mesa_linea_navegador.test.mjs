// The timeline canvas in Debian's Chromium against quelmora-banco, on a table the real engine built
// from generated clips: the fragments are drawn (pixels read back), a click selects the fragment
// under it, the wheel zooms about the pointer, Tab changes the view, and a screenshot per view; a
// long discard the looser controls let in as some of its grid pieces shows those pieces in.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { config, omitir, entorno, banco, esperar, abrir, pid_del_trabajo, armarTresClips, armarDosCamaras } from "./banco.mjs";
import { textoReloj } from "../mesa/clips.js";

const captura = (page, nombre) => page.screenshot({ path: path.join(config.capturas, `${nombre}.png`) });

// Runs `cuerpo` with m (the model) and l (the renderer) in the page.
const enPagina = (page, dir, cuerpo, arg = null) => page.evaluate(([d, c, a]) => {
  const m = window.quelmora.tablas.de(d).modelo;
  // eslint-disable-next-line no-new-func
  return new Function("m", "l", "a", c)(m, m.ui.lienzo, a);
}, [dir, cuerpo, arg]);

const quieto = (page, dir) => esperar(() => enPagina(page, dir, "return l && l.dibujados > 0 && !m.cam && [...m.pos.values()].every((q) => q.aa === 0 || q.aa === 1);"), 30000);
// And every fragment on its track, none still moving between two.
const asentado = async (page, dir) => {
  await quieto(page, dir);
  await esperar(() => enPagina(page, dir, "return [...m.pos.values()].every((q) => q.y === Math.round(q.y));"), 30000);
};

test("la línea de tiempo: dibuja, selecciona con un clic, acerca con la rueda", { skip: omitir, timeout: 600000 }, async () => {
  const { url } = await banco();
  const dir = armarTresClips("linea", "Linea");
  const contexto = await entorno.navegador.newContext({ viewport: { width: 1400, height: 900 } });
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [dir], guiaMesa: true });
  await page.waitForSelector('main[data-motor="listo"]');
  await page.click(`.proyecto[data-dir="${dir}"]`);
  await page.waitForSelector('[data-pantalla="mesa"]', { timeout: 60000 });
  // The layout settles (strips and panels) before the boxes are measured.
  await page.waitForTimeout(1500);
  await quieto(page, dir);
  const caja = await page.locator("#tl").boundingBox();

  // Every chosen fragment's box carries its camera's colour along its top (filled with it, or over
  // its thumbnail once the media job made one); a rejected one is grey, or its thumbnail dimmed,
  // never a camera's colour.
  const muestras = await enPagina(page, dir, `
    const g = document.querySelector("#tl").getContext("2d");
    return m.datos.planos.filter((p) => m.visible(p)).map((p) => {
      const b = l.cajaDe(p.id);
      if (!b || b.w < 8) return null;
      const px = g.getImageData(Math.round((b.x + b.w / 2) * l.dpr), Math.round((b.y + 1.5) * l.dpr), 1, 1).data;
      const hex = "#" + [px[0], px[1], px[2]].map((v) => v.toString(16).padStart(2, "0")).join("").toUpperCase();
      return { id: p.id, hex, c: m.datos.archivos[p.a].c, el: m.dec.el[p.id] };
    }).filter(Boolean);`);
  const colores = ["#5BB8F0", "#3D63D6"];
  assert.ok(muestras.some((s) => s.el) && muestras.some((s) => !s.el), JSON.stringify(muestras));
  for (const s of muestras) {
    if (s.el) assert.equal(s.hex, colores[s.c], JSON.stringify(s));
    else assert.ok(!colores.includes(s.hex), JSON.stringify(s));
  }
  await captura(page, "linea-completa");

  // A click on a rejected fragment selects it alone and puts the playhead inside it.
  const objetivo = await enPagina(page, dir, `
    const p = m.datos.planos.find((q) => m.visible(q) && !m.dec.el[q.id] && l.cajaDe(q.id)?.w > 12);
    return { id: p.id, b: l.cajaDe(p.id) };`);
  await page.mouse.click(caja.x + objetivo.b.x + objetivo.b.w / 2, caja.y + objetivo.b.y + objetivo.b.h / 2);
  assert.deepEqual(await enPagina(page, dir, "return [...m.sel];"), [objetivo.id]);
  assert.equal(await enPagina(page, dir, "return m.foco;"), objetivo.id);
  // The selection outline is drawn: white at the box's top edge (left of the playhead, now at the click).
  await esperar(() => enPagina(page, dir, `
    const b = l.cajaDe(a);
    const px = document.querySelector("#tl").getContext("2d").getImageData(Math.round((b.x + 8) * l.dpr), Math.round((b.y + 1) * l.dpr), 1, 1).data;
    return px[0] > 240 && px[1] > 240 && px[2] > 240;`, objetivo.id), 5000);

  // Control and the wheel zoom in about the pointer: the seconds under it stay there.
  const x = 186 + 400;
  const antes = await enPagina(page, dir, `return { pxs: m.pxs, s: m.t0 + (a - 186) / m.pxs };`, x);
  await page.mouse.move(caja.x + x, caja.y + 300);
  await page.keyboard.down("Control");
  await page.mouse.wheel(0, -100);
  await page.keyboard.up("Control");
  await esperar(() => enPagina(page, dir, "return m.pxs > a;", antes.pxs), 5000);
  const despues = await enPagina(page, dir, `return { pxs: m.pxs, s: m.t0 + (a - 186) / m.pxs, tocada: m.ui.vistaTocada };`, x);
  assert.ok(Math.abs(despues.s - antes.s) < 1e-6, JSON.stringify({ antes, despues }));
  assert.ok(despues.pxs / antes.pxs > 2.5, JSON.stringify({ antes, despues }));
  assert.equal(despues.tocada, true);
  await captura(page, "linea-zoom");

  // Backslash fits again; Tab walks the views and each is drawn.
  await page.keyboard.press("Backslash");
  for (const vista of ["seleccionados", "rechazados", "cambios", "hora"]) {
    await page.keyboard.press("Tab");
    assert.equal(await enPagina(page, dir, "return m.vista;"), vista);
    await quieto(page, dir);
    await captura(page, `linea-${vista}`);
  }
  const enHora = await enPagina(page, dir, "return [document.querySelector('#tc').textContent, l.emaMs];");
  assert.match(enHora[0], /^(\d\d:\d\d:\d\d|--:--:--)$/);
  assert.deepEqual(errores, []);
  await contexto.close();
  // The media work the table started ends before the folder is removed.
  await esperar(() => !pid_del_trabajo(dir), 300000);
});

// A 40 s take a little out of focus and dull on camera B, which the cut leaves out but for its start
// in one long discard cut into five grid pieces, and a sharp take on camera A later; on a fixed clock,
// as the grid lies on the day clock.
function armarDescarteLargo(nombre, titulo) {
  const dir = path.join(entorno.tmp, nombre);
  for (const [carpeta, fuente, despues, largo, filtro] of [["cam2", "smptebars", 1, 40, ["-vf", "gblur=sigma=0.6"]], ["cam", "testsrc", 51, 20, []]]) {
    const archivo = path.join(dir, carpeta, "toma.mp4");
    fs.mkdirSync(path.dirname(archivo), { recursive: true });
    execFileSync("ffmpeg", ["-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", `${fuente}=size=320x180:rate=25:duration=${largo}`,
      ...filtro, "-c:v", "libx264", "-pix_fmt", "yuv420p", archivo]);
    fs.utimesSync(archivo, 1800000000 + despues, 1800000000 + despues);
  }
  return armarDosCamaras(dir, titulo);
}

// The discard's pieces and what the screen shows over them: each piece's middle, each stretch
// between them, on the track of the cut and on the track of the fragments out, as pixel colours.
const MUESTRAS = `
  const g = document.querySelector("#tl").getContext("2d");
  const color = (x, y) => "#" + [...g.getImageData(Math.round(x * l.dpr), Math.round(y * l.dpr), 1, 1).data].slice(0, 3)
    .map((v) => v.toString(16).padStart(2, "0")).join("").toUpperCase();
  const p = m.datos.planos.find((q) => Array.isArray(q.pz) && q.pz.length >= 3);
  const dentro = p.pz.filter((z) => m.dec.trozos[z.id] === true).sort((x, y) => x.i - y.i);
  const cajas = dentro.map((z) => l.cajaDe(z.id));
  const fuera = m.datos.planos.find((q) => m.visible(q) && !m.dec.el[q.id] && l.cajaDe(q.id));
  const yFuera = fuera ? l.cajaDe(fuera.id) : null;
  const huecos = [];
  let t = p.i;
  for (const z of dentro) { if (z.i - t > 1e-6) huecos.push([t, z.i]); t = z.f; }
  if (p.f - t > 1e-6) huecos.push([t, p.f]);
  // the stretches wide enough to read a pixel of
  const anchos = huecos.filter(([i, f]) => (f - i) * m.pxs > 4);
  const xDe = (s) => 186 + (m.orden.xp[p.a] + s - m.t0) * m.pxs;
  const c = m.datos.archivos[p.a].c;
  return {
    id: p.id, a: p.a, cam: c, vista: m.vista, piezas: p.pz.length, enCorte: Boolean(m.dec.el[p.id]), conteo: m.dec.conteo,
    planosDentro: m.datos.planos.filter((q) => m.dec.el[q.id]).length,
    delArchivo: m.datos.planos.filter((q) => q.a === p.a && m.visible(q) && q.id !== p.id).map((q) => Boolean(m.dec.el[q.id])),
    largoCorte: m.datos.planos.filter((q) => m.dec.el[q.id] && q.id !== p.id).reduce((s, q) => s + q.f - q.i, 0) +
      dentro.reduce((s, z) => s + z.f - z.i, 0),
    largoPiezas: dentro.reduce((s, z) => s + z.f - z.i, 0),
    cajas,
    // a fragment in carries its camera's colour along its top, over its thumbnail too
    piezasVistas: cajas.map((b) => b && color(b.x + b.w / 2, b.y + 1.5)),
    huecos: huecos.length,
    huecosEnCorte: cajas[0] ? anchos.map(([i, f]) => color(xDe((i + f) / 2), cajas[0].y + cajas[0].h - 4)) : [],
    huecosFuera: yFuera ? anchos.map(([i, f]) => color(xDe((i + f) / 2), yFuera.y + yFuera.h - 4)) : [],
  };`;

test("un descarte largo que entra por algunas de sus piezas muestra solo esas dentro", { skip: omitir, timeout: 600000 }, async () => {
  const { url } = await banco();
  const dir = armarDescarteLargo("piezas", "Piezas");
  const contexto = await entorno.navegador.newContext({ viewport: { width: 1400, height: 900 } });
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [dir], guiaMesa: true });
  // The table's writes wait until the screen is read: what it shows is the table's own decision,
  // before the rebuild's revision replaces the rows.
  let soltar;
  const retenidas = new Promise((ok) => { soltar = ok; });
  await page.route("**/invoke", async (route) => {
    const c = JSON.parse(route.request().postData() || "{}");
    if (c.comando === "motor_consultar" && ["ajustes", "armar"].includes(c.args?.args?.[0])) await retenidas;
    try {
      await route.fallback();
    } catch {
      // the page closed first
    }
  });
  await page.waitForSelector('main[data-motor="listo"]');
  await page.click(`.proyecto[data-dir="${dir}"]`);
  await page.waitForSelector('[data-pantalla="mesa"]', { timeout: 60000 });
  await page.waitForTimeout(1500);
  await asentado(page, dir);
  const antes = await enPagina(page, dir, MUESTRAS);
  assert.equal(antes.enCorte, false, JSON.stringify(antes));
  assert.equal(antes.piezas, 5, JSON.stringify(antes));

  // The looser preset, then two shots a video: two of the five pieces are in.
  await page.click('[data-preset="permisivo"]');
  await esperar(() => enPagina(page, dir, "return m.aj.foc === 0.6 && m.aj.exi === 0.6 && m.aj.frag === 3;"), 10000);
  // A key moves the slider from the value it shows, so each press waits for the screen to show the
  // last one.
  const deslizadorEn = (n) => esperar(() => page.evaluate((n) => document.querySelector("#r-frag")?.value === String(n), n), 10000);
  await deslizadorEn(3);
  await page.focus("#r-frag");
  for (const frag of [2, 1]) {
    await page.keyboard.press("ArrowLeft");
    await esperar(() => enPagina(page, dir, "return m.aj.frag === a;", frag), 10000);
    await deslizadorEn(frag);
  }
  await asentado(page, dir);
  const v = await enPagina(page, dir, MUESTRAS);
  assert.equal(v.enCorte, true, JSON.stringify(v));
  assert.equal(v.cajas.length, 2, JSON.stringify(v));
  const colores = ["#5BB8F0", "#3D63D6"];
  // Each piece in is drawn in its camera's colour; the stretches between them are not: the track
  // of the fragments in is empty there, and they show on the track of the fragments out (in its
  // grey, or their thumbnail once the media job made it).
  assert.deepEqual(v.piezasVistas, v.cajas.map(() => colores[v.cam]), JSON.stringify(v));
  assert.ok(v.huecos >= 2 && v.huecosFuera.length >= 2, JSON.stringify(v));
  for (const h of v.huecosEnCorte) assert.notEqual(h, colores[v.cam], JSON.stringify(v));
  const vacio = v.huecosEnCorte[0];
  assert.ok(v.huecosEnCorte.every((h) => h === vacio), JSON.stringify(v));
  for (const h of v.huecosFuera) assert.ok(h !== vacio && h !== colores[v.cam], JSON.stringify(v));
  // The header counts the pieces as the cut's fragments and their seconds alone.
  const fragmentos = v.planosDentro - 1 + v.cajas.length;
  assert.equal(await page.textContent("#conteo"), String(fragmentos));
  assert.equal(await page.locator(".m-fijo .m-cifra b").nth(1).textContent(), textoReloj(v.largoCorte));
  // The clip list too: the pieces in as chosen, the stretches between them as rejected.
  const elegidos = v.delArchivo.filter(Boolean).length + v.cajas.length;
  const rechazados = v.delArchivo.filter((x) => !x).length + v.huecos;
  assert.match(await page.textContent(`.fila-clip[data-clip="${v.a}"] .m-estado`), new RegExp(`^${elegidos} elegidos? · ${rechazados} rechazados?$`));
  // Chosen, the discard tells in the viewer the seconds its pieces give the cut.
  const tl = await page.locator("#tl").boundingBox();
  await page.mouse.click(tl.x + v.cajas[0].x + v.cajas[0].w / 2, tl.y + v.cajas[0].y + v.cajas[0].h / 2);
  await esperar(() => enPagina(page, dir, "return m.sel.has(a);", v.id), 5000);
  await esperar(async () => (await page.textContent(".m-meta")).endsWith(`· ${v.largoPiezas.toFixed(1).replace(".", ",")} s`), 5000);
  await page.mouse.move(5, 5);
  await captura(page, "linea-piezas");

  // In the cut's sequence the two pieces lie one after the other.
  await page.click("#tl", { position: { x: 600, y: 20 } });
  await page.keyboard.press("Tab");
  await esperar(() => enPagina(page, dir, "return m.vista === 'seleccionados';"), 5000);
  await page.mouse.move(5, 5);
  await asentado(page, dir);
  const s = await enPagina(page, dir, MUESTRAS);
  assert.deepEqual(s.piezasVistas, s.cajas.map(() => colores[s.cam]), JSON.stringify(s));
  assert.ok(Math.abs(s.cajas[0].x + s.cajas[0].w - s.cajas[1].x) < 1, JSON.stringify(s.cajas));
  await captura(page, "linea-piezas-seleccionados");

  soltar();
  assert.deepEqual(errores, []);
  await contexto.close();
  await esperar(() => !pid_del_trabajo(dir), 300000);
});
