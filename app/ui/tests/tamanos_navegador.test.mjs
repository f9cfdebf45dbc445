// The screens at the window's sizes in Debian's Chromium against quelmora-banco, with cameras named
// as their cards name them (one name long): from the minimum 640 × 640 up, no control or text of
// the start, new-project, settings, table and export screens past the window's edge or hidden by
// an overflow; on the table a picture in the viewer, every header control whole and on screen, the
// clip list's thumbnails, and the viewer's details readable beside a long reason; screenshots kept.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { juntas, config, omitir, entorno, banco_comun, abrir, entrarMesa, esperar, modelo, fondo, ejecutar, cortados, CAMARAS_REALES } from "./banco.mjs";

const TAMANOS = [[640, 640], [800, 800], [1024, 768], [1440, 900]];

// What of the header's and the adjust panel's controls is cut off, hidden or covered (each by its
// id or text); the pill's status text may shorten but keeps some room.
const controles_cortados = (page) => page.evaluate(() => {
  const mal = [];
  for (const el of document.querySelectorAll(".m-cabecera button, .m-presets button")) {
    const caja = el.closest(".m-panel") ?? document.documentElement;
    const c = caja.getBoundingClientRect();
    const r = el.getBoundingClientRect();
    const nombre = el.id || el.getAttribute("aria-label") || el.textContent.trim();
    if (r.width < 4 || r.height < 4 || r.left < c.left - 0.5 || r.right > Math.min(c.right, window.innerWidth) + 0.5) {
      mal.push(`${nombre}: ${Math.round(r.left)}–${Math.round(r.right)}`);
      continue;
    }
    if (el.scrollWidth > el.clientWidth + 1) { mal.push(`${nombre}: texto cortado`); continue; }
    const arriba = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    if (!arriba || !(el === arriba || el.contains(arriba))) mal.push(`${nombre}: tapado`);
  }
  const texto = document.querySelector("#pildora .m-pildora-texto")?.getBoundingClientRect();
  if (!texto || texto.width < 40) mal.push(`píldora: ${Math.round(texto?.width ?? 0)} px de texto`);
  return mal;
});

// What of the export sheet a user cannot reach, with the sheet at its top and scrolled to its end:
// its title out of sight or under another control, a footer button out of the sheet's visible part
// or under something else.
const hoja_tapada = (page) => page.evaluate(() => {
  const mal = [];
  const caja = document.querySelector("#hoja .caja");
  const titulo = caja.querySelector(":scope > h2");
  const nombre = (e) => (e ? `${e.tagName.toLowerCase()}.${String(e.className).trim().split(/\s+/).join(".")} «${(e.getAttribute("aria-label") || e.textContent).trim().slice(0, 24)}»` : "nada");
  const arriba = (el, x, y) => {
    const e = document.elementFromPoint(x, y);
    return e && (el === e || el.contains(e)) ? null : e;
  };
  for (const donde of ["arriba", "al final"]) {
    caja.scrollTop = donde === "arriba" ? 0 : caja.scrollHeight;
    const c = caja.getBoundingClientRect();
    const vista = { top: Math.max(c.top, 0), bottom: Math.min(c.bottom, innerHeight), left: Math.max(c.left, 0), right: Math.min(c.right, innerWidth) };
    const fuera = (r) => r.top < vista.top - 0.5 || r.bottom > vista.bottom + 0.5 || r.left < vista.left - 0.5 || r.right > vista.right + 0.5;
    const t = titulo.getBoundingClientRect();
    if (donde === "arriba" && fuera(t)) mal.push(`${donde}: el título fuera de la vista`);
    for (const o of document.querySelectorAll("button, a, input, select, textarea, [role]")) {
      if (titulo.contains(o) || o.contains(titulo)) continue;
      const r = o.getBoundingClientRect();
      const x = [Math.max(r.left, t.left), Math.min(r.right, t.right)], y = [Math.max(r.top, t.top), Math.min(r.bottom, t.bottom)];
      if (x[1] - x[0] < 1 || y[1] - y[0] < 1) continue;
      const e = arriba(titulo, (x[0] + x[1]) / 2, (y[0] + y[1]) / 2);
      if (e && o.contains(e)) mal.push(`${donde}: el título bajo ${nombre(o)}`);
    }
    for (const b of caja.querySelectorAll(".pie-hoja button")) {
      const r = b.getBoundingClientRect();
      const e = fuera(r) ? null : arriba(b, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
      if (fuera(r)) mal.push(`${donde}: ${nombre(b)} en ${Math.round(r.top)}–${Math.round(r.bottom)}, la hoja se ve en ${Math.round(vista.top)}–${Math.round(vista.bottom)}`);
      else if (e) mal.push(`${donde}: ${nombre(b)} bajo ${nombre(e)}`);
    }
  }
  caja.scrollTop = 0;
  return mal;
});

juntas("tamaños", 2, () => {
test("la mesa y la hoja de exportar de 640 a 1440 px: imagen en el visor, la cabecera entera y nada cortado", { skip: omitir, timeout: 600000 }, async () => {
  const { url } = await banco_comun();
  const dir = await fondo.armarConNombres("tamanos", "Una boda con un nombre bastante largo");
  await fondo.motor(["miniaturas", "--proyecto", dir]);
  const contexto = await entorno.navegador.newContext({ viewport: { width: 1440, height: 900 } });
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [dir], guiaMesa: true });
  await entrarMesa(page, dir);
  // The clip list shows each clip's thumbnail that `miniaturas` made.
  await esperar(() => page.evaluate(() => {
    const l = [...document.querySelectorAll(".fila-clip .m-miniatura")];
    return l.length === 3 && l.every((i) => i.tagName === "IMG" && i.complete && i.naturalWidth > 0);
  }), 30000);
  // A fragment out of the cut with a long reason, under the playhead.
  const fuera = await modelo(page, dir, "return m.datos.planos.find((p) => !m.dec.el[p.id])?.a ?? m.datos.planos[0].a;");
  await page.click(`.fila-clip[data-clip="${fuera}"]`);
  for (const [ancho, alto] of TAMANOS) {
    await page.setViewportSize({ width: ancho, height: alto });
    // The viewer shows a frame of the clip, at a size one can see.
    const visor = await esperar(() => page.evaluate(() => {
      const v = document.querySelector("#visor .m-video.ver");
      const r = v?.getBoundingClientRect();
      return v && v.readyState >= 2 && v.videoWidth > 0 && r.width >= 160 && r.height >= 90 ? { w: r.width, h: r.height } : null;
    }), 30000).catch(() => null);
    await page.screenshot({ path: path.join(config.capturas, `mesa-${ancho}.png`) });
    assert.ok(visor, `${ancho} px: sin imagen en el visor`);
    assert.deepEqual(await controles_cortados(page), [], `${ancho} px`);
    assert.deepEqual(await cortados(page), [], `${ancho} px`);
    // The viewer's details keep room for the subject's name.
    const sujeto = await page.$eval("#visor .m-sujeto", (e) => e.getBoundingClientRect().width);
    assert.ok(sujeto >= 120, `${ancho} px: la columna del visor mide ${Math.round(sujeto)} px`);
  }
  // Every camera's eye button, by its name.
  assert.deepEqual(await page.$$eval("#camaras button", (l) => l.map((b) => b.getAttribute("aria-label"))), CAMARAS_REALES.map((c) => `Cámara ${c}`));
  await page.click(".m-derecha button:has-text('Exportar')");
  await page.waitForSelector("#hoja [data-secuencia]");
  for (const [ancho, alto] of TAMANOS) {
    await page.setViewportSize({ width: ancho, height: alto });
    await page.screenshot({ path: path.join(config.capturas, `exportar-${ancho}.png`) });
    assert.deepEqual(await cortados(page), [], `exportar a ${ancho} px`);
    // The sheet fits the window, title and footer in sight at once, nothing of the frame over them.
    assert.deepEqual(await hoja_tapada(page), [], `exportar a ${ancho} × ${alto} px`);
  }
  assert.deepEqual(errores, []);
  await contexto.close();
});

test("inicio, preferencias y proyecto nuevo de 640 a 1440 px: nada pasa del borde ni queda cortado", { skip: omitir, timeout: 300000 }, async () => {
  const { url } = await banco_comun();
  const p = await fondo.proyecto("Boda de Lucía y Martín en la estancia de San Antonio", 1);
  // The material of a day: the cameras' folders and a recorder's.
  const material = path.join(entorno.tmp, "material-tamanos");
  for (const c of CAMARAS_REALES) await fondo.clip(path.join(material, c, "C0001.MP4"), 2);
  fs.mkdirSync(path.join(material, "ZOOM H6"), { recursive: true });
  await ejecutar("ffmpeg", ["-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "sine=f=300:sample_rate=8000", "-t", "120", "-ac", "1",
    "-c:a", "pcm_u8", path.join(material, "ZOOM H6", "ZOOM0001.WAV")]);
  const contexto = await entorno.navegador.newContext({ viewport: { width: 1440, height: 900 } });
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [p],
    carpetaProyectos: path.join(entorno.tmp, "una-carpeta-de-proyectos-con-un-nombre-largo") });
  await page.waitForSelector('main[data-motor="listo"]');
  await page.waitForSelector(".recientes .reciente .estado");
  const en_cada_tamano = async (nombre) => {
    for (const [ancho, alto] of TAMANOS) {
      await page.setViewportSize({ width: ancho, height: alto });
      await page.screenshot({ path: path.join(config.capturas, `${nombre}-${ancho}.png`), fullPage: true });
      assert.deepEqual(await cortados(page), [], `${nombre} a ${ancho} px`);
    }
    await page.setViewportSize({ width: 1440, height: 900 });
  };
  await en_cada_tamano("inicio");
  await page.click('aside .pie-barra .entrada:has-text("Preferencias")');
  await page.waitForSelector('[data-pantalla="prefs"] [data-maquina]');
  await en_cada_tamano("ajustes");
  await page.click('aside .pie-barra .entrada:has-text("Nuevo proyecto")');
  await page.waitForSelector('[data-pantalla="nuevo"]');
  await page.evaluate((r) => window.quelmora.soltar(r), [material]);
  await page.waitForFunction(() => document.querySelectorAll('.camara[data-videos="1"]').length === 2);
  await page.waitForSelector(".micro .duracion", { timeout: 60000 });
  await page.waitForSelector(".cuenta-material:not(.creciendo)", { timeout: 60000 });
  await page.click('button:has-text("No, no hay discursos")');
  // The recorder's row: its name, its path, its count and duration, and its own button.
  assert.deepEqual(await page.$$eval(".micro > *", (l) => l.map((e) => e.textContent)),
    ["", "ZOOM H6", path.join(material, "ZOOM H6"), "1 audio · 2 min", "Quitar"]);
  // Without the speech model the notice names the recorder whose audio will not be placed.
  assert.match(await page.textContent('[data-aviso="sinModeloVoz"]'),
    / ni coloca el audio de las grabadoras\. El audio de ZOOM H6 no se coloca en el corte\. Para usarlo, pon el modelo \(config\.json, model\.safetensors y tokenizer\.json\) en /);
  await en_cada_tamano("nuevo");
  assert.deepEqual(errores, []);
  await contexto.close();
});

// A camera filmed at another frame rate: its clip's frame-rate cell is marked, and in a narrow
// window with the clip list over the whole table it keeps its column, the cells after it theirs.
test("la lista de clips a lo ancho de una ventana angosta: la celda de cuadros marcada sigue en su columna", { skip: omitir, timeout: 300000 }, async () => {
  const { url } = await banco_comun();
  const dir = path.join(entorno.tmp, "tamanos-cuadros");
  await fondo.clip(path.join(dir, "cam", "a.mp4"), 8, "testsrc");
  await fondo.clip(path.join(dir, "cam", "b.mp4"), 8, "smptebars");
  fs.mkdirSync(path.join(dir, "cam2"), { recursive: true });
  await ejecutar("ffmpeg", ["-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30:duration=8",
    "-c:v", "libx264", "-pix_fmt", "yuv420p", path.join(dir, "cam2", "c.mp4")]);
  const p = await fondo.armarDosCamaras(dir, "Cuadros");
  const contexto = await entorno.navegador.newContext({ viewport: { width: 1280, height: 800 } });
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [p], guiaMesa: true });
  await entrarMesa(page, p);
  await page.setViewportSize({ width: 700, height: 700 });
  await page.click('button.m-maxi[data-maxi="clips"]');
  await page.waitForSelector(".fila-clip .c-fps");
  const filas = await page.$$eval(".fila-clip", (l) => l.map((f) => ({
    marcada: Boolean(f.querySelector(".c-fps.m-marca")),
    columnas: [...f.querySelectorAll(".m-celda")].map((c) => (getComputedStyle(c).display === "none" ? null : Math.round(c.getBoundingClientRect().left))),
  })));
  await page.screenshot({ path: path.join(config.capturas, "clips-cuadros-700.png") });
  assert.equal(filas.filter((f) => f.marcada).length, 1, JSON.stringify(filas));
  for (const f of filas) assert.deepEqual(f.columnas, filas[0].columnas, JSON.stringify(filas));
  assert.ok(filas[0].columnas.every((x) => x !== null), JSON.stringify(filas));
  assert.deepEqual(errores, []);
  await contexto.close();
});
});
