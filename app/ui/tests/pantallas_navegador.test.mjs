// The start and new-project screens as they are drawn, in Debian's Chromium against
// quelmora-banco: no browser-default control, titles apart from their lines, icons, the totals,
// the drop zone for more material and the bill; screenshots kept.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { config, omitir, entorno, banco, abrir, clip, esperar, proyecto } from "./banco.mjs";

// Chromium's own look of a button and of a fieldset's border.
const POR_DEFECTO = (el) => {
  const s = getComputedStyle(el);
  return (el.tagName === "BUTTON" && s.backgroundColor === "rgb(239, 239, 239)") || (el.tagName === "FIELDSET" && s.borderStyle === "groove")
    || (el.tagName === "INPUT" && el.type === "text" && s.borderStyle === "inset");
};

// Whether `a` ends above where `b` starts, or left of it on the same line with room between.
const apartados = (page, a, b) => page.evaluate(([x, y]) => {
  const r = document.querySelector(x).getBoundingClientRect(), s = document.querySelector(y).getBoundingClientRect();
  return r.bottom <= s.top + 0.5 || s.left - r.right >= 6;
}, [a, b]);

test("inicio y proyecto nuevo terminados: iconos, títulos aparte, totales, zona para más y la cuenta", { skip: omitir, timeout: 300000 }, async () => {
  const { url } = await banco();
  const p = proyecto("pantallas", 1);
  const material = path.join(entorno.tmp, "material-pantallas");
  for (const c of ["CamA", "CamB"]) clip(path.join(material, c, `${c}.mp4`), 2);
  const contexto = await entorno.navegador.newContext({ viewport: { width: 1280, height: 860 } });
  // Nothing the browser asks of the bridge fails, the site's icon included.
  const fallidas = [];
  contexto.on("response", (r) => r.status() >= 400 && fallidas.push(`${r.status()} ${new URL(r.url()).pathname}`));
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [p] });
  await page.waitForSelector('main[data-motor="listo"]');
  await page.waitForSelector(".recientes .reciente .estado");
  const icono = await fetch(new URL("/favicon.ico", url));
  assert.equal(icono.status, 204);
  assert.deepEqual(fallidas, []);

  // Start: the drop button with its folder icon, its title above its line; the count apart
  // from "Abrir proyecto…"; the gold button with its shortcut.
  assert.equal(await page.locator(".soltar-hero svg.icono").count(), 1);
  assert.ok(await apartados(page, ".soltar-hero b", ".soltar-hero .sub"));
  assert.ok(await apartados(page, ".cabeza-recientes .cuenta", ".cabeza-recientes .enlace"));
  assert.ok(await apartados(page, ".cabeza-recientes h2", ".cabeza-recientes .cuenta"));
  assert.equal(await page.textContent(".acciones-hero .boton.oro kbd"), "Ctrl+N");
  assert.deepEqual(await page.$$eval(".pantalla.inicio button, .pantalla.inicio fieldset", (l, f) => l.filter(new Function(`return ${f}`)()).map((e) => e.outerHTML.slice(0, 80)), POR_DEFECTO.toString()), []);
  await page.screenshot({ path: path.join(config.capturas, "inicio-es.png"), fullPage: true });

  // New project, empty: the large zone with its icon and the three kinds of material.
  await page.click("aside .pie-barra .entrada >> nth=0");
  await page.waitForSelector('[data-pantalla="nuevo"] .soltar-grande');
  assert.ok(await page.locator(".soltar-grande > svg.icono").count());
  assert.deepEqual(await page.locator(".tipos-material li").allTextContents(), ["Cámaras", "Drone", "Audio de micrófonos"]);
  // With two cameras: the header with the total, an icon a row, the zone for more, the bill.
  await page.evaluate((r) => window.quelmora.soltar(r), ["CamA", "CamB"].map((c) => path.join(material, c)));
  await page.waitForFunction(() => document.querySelectorAll('.camara[data-videos="1"]').length === 2);
  await page.waitForSelector(".cuenta-material:not(.creciendo)", { timeout: 60000 });
  assert.match(await page.textContent(".cabeza-camaras .total"), /^2 videos · 4 s de video$/);
  assert.equal(await page.locator(".camara svg.icono").count(), 2);
  assert.equal(await page.textContent(".soltar-mas"), "+ Suelta más material aquí");
  assert.equal(await page.textContent(".cuenta-material"), "Todo esto lo mira Quelmora por ti. 2 clips · 4 s de material");
  await page.click('button:has-text("No, no hay discursos")');
  assert.deepEqual(await page.$$eval('[data-pantalla="nuevo"] button, [data-pantalla="nuevo"] fieldset, [data-pantalla="nuevo"] input',
    (l, f) => l.filter(new Function(`return ${f}`)()).map((e) => e.outerHTML.slice(0, 80)), POR_DEFECTO.toString()), []);
  // The bar with "Analizar" stays at the window's foot: the screen is kept as the window shows
  // it, at the top and scrolled to its end.
  await page.screenshot({ path: path.join(config.capturas, "nuevo-es.png") });
  await page.mouse.move(900, 400);
  await page.mouse.wheel(0, 4000);
  await page.waitForTimeout(300);
  await page.screenshot({ path: path.join(config.capturas, "nuevo-es-fin.png") });
  await esperar(async () => (await page.locator(".ruedita").count()) === 0, 30000).catch(() => {});
  assert.deepEqual(errores, []);
  await contexto.close();
});
