// The timeline canvas in Debian's Chromium against quelmora-banco, on a table the real engine built
// from generated clips: the fragments are drawn (pixels read back), a click selects the fragment
// under it, the wheel zooms about the pointer, Tab changes the view, and a screenshot per view.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { config, omitir, entorno, banco, esperar, abrir, pid_del_trabajo, armarTresClips } from "./banco.mjs";

const captura = (page, nombre) => page.screenshot({ path: path.join(config.capturas, `${nombre}.png`) });

// Runs `cuerpo` with m (the model) and l (the renderer) in the page.
const enPagina = (page, dir, cuerpo, arg = null) => page.evaluate(([d, c, a]) => {
  const m = window.quelmora.tablas.de(d).modelo;
  // eslint-disable-next-line no-new-func
  return new Function("m", "l", "a", c)(m, m.ui.lienzo, a);
}, [dir, cuerpo, arg]);

const quieto = (page, dir) => esperar(() => enPagina(page, dir, "return l && l.dibujados > 0 && !m.cam && [...m.pos.values()].every((q) => q.aa === 0 || q.aa === 1);"), 30000);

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

  // Every chosen fragment's box is filled with its camera's colour; a rejected one with the grey.
  const muestras = await enPagina(page, dir, `
    const g = document.querySelector("#tl").getContext("2d");
    const colores = ["#5BB8F0", "#3D63D6"];
    return m.datos.planos.filter((p) => m.visible(p)).map((p) => {
      const b = l.cajaDe(p.id);
      if (!b || b.w < 8) return null;
      const px = g.getImageData(Math.round((b.x + b.w / 2) * l.dpr), Math.round((b.y + b.h - 4) * l.dpr), 1, 1).data;
      const hex = "#" + [px[0], px[1], px[2]].map((v) => v.toString(16).padStart(2, "0")).join("").toUpperCase();
      const esperado = m.dec.el[p.id] ? colores[m.datos.archivos[p.a].c] : "#77705F";
      return { id: p.id, hex, esperado, el: m.dec.el[p.id] };
    }).filter(Boolean);`);
  assert.ok(muestras.some((s) => s.el) && muestras.some((s) => !s.el), JSON.stringify(muestras));
  for (const s of muestras) assert.equal(s.hex, s.esperado, JSON.stringify(s));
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
