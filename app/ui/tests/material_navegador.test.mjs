// Footage changed after the analysis, in Debian's Chromium against quelmora-banco and the real
// engine: a clip renamed is named on the project's screen with its camera, the video under its new
// name is counted, with what mends both, from 640 to 1440 px wide with nothing cut; its button
// opens the cameras and analysing again clears it; a camera folder moved away is named with its
// folder.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { juntas, config, omitir, entorno, banco_comun, abrir, fondo, cortados, esperar, CAMARAS_REALES } from "./banco.mjs";

const TAMANOS = [[640, 640], [800, 800], [1024, 768], [1440, 900]];

// Two cameras named as their cards name them, C0001 and C0002 on the first, MVI_0001 on the
// second, made and analysed by the engine (no cut).
const analizado = (nombre) => fondo.analizarConNombres(nombre, nombre, 3);

// A page in `idioma` on project `p`, at the project's notice of its changed footage; `linea` is
// the project's status line on the start screen.
async function al_aviso(url, p, idioma) {
  const contexto = await entorno.navegador.newContext({ viewport: { width: 1440, height: 900 } });
  const { page, errores } = await abrir(contexto, url, { idioma, proyectos: [p], guiaMesa: true });
  await page.waitForSelector('main[data-motor="listo"]');
  const linea = await esperar(() => page.textContent(`.reciente[data-dir="${p}"] .estado`), 60000);
  await page.click(`.reciente[data-dir="${p}"]`);
  await page.waitForSelector('[data-pantalla="trabajo"] .material-cambiado');
  return { contexto, page, errores, linea };
}

const lineas = (page) => page.$$eval(".material-cambiado li", (l) => l.map((e) => e.textContent));
const analisis = async (p) => JSON.parse((await fondo.motor(["estado", "--proyecto", p])).split("\n").find((l) => l.includes('"resultado"'))).analisis;

juntas("material cambiado", 2, () => {

test("un clip renombrado tras el análisis: la pantalla lo nombra con su cámara, cuenta el nuevo y dice qué hacer, de 640 a 1440 px", { skip: omitir, timeout: 600000 }, async () => {
  const { url } = await banco_comun();
  const { p, a } = await analizado("renombrado");
  fs.renameSync(path.join(a, "C0002.MP4"), path.join(a, "C0002 boda.MP4"));
  const { contexto, page, errores, linea } = await al_aviso(url, p, "es");
  assert.equal(linea, "Faltan clips");
  assert.deepEqual(await lineas(page), [`Falta C0002.MP4, de la cámara ${CAMARAS_REALES[0]}`, "1 video sin analizar"]);
  assert.equal(await page.textContent(".material-cambiado .accion"),
    "Vuelve a poner los clips que faltan donde estaban, con su nombre, o apunta su cámara a la carpeta donde están ahora. " +
    "Analiza de nuevo para sumar los videos nuevos al corte.");
  // The analysis is not done: the header offers it again.
  assert.notEqual(await page.textContent('[data-pantalla="trabajo"] .ahora .grande'), "Análisis listo");
  await page.waitForSelector('button[data-accion="retomar"]');
  for (const [ancho, alto] of TAMANOS) {
    await page.setViewportSize({ width: ancho, height: alto });
    await page.screenshot({ path: path.join(config.capturas, `material-${ancho}.png`), fullPage: true });
    assert.ok(await page.isVisible(`.material-cambiado li:has-text("C0002.MP4")`), `${ancho} px`);
    assert.deepEqual(await cortados(page), [], `${ancho} px`);
  }
  await page.click('.material-cambiado button[data-accion="carpetas"]');
  await page.waitForSelector('[data-pantalla="camaras"]');
  assert.deepEqual(errores, []);
  await contexto.close();

  // In English; analysing again makes the renamed clip's row, and the notice goes.
  const en = await al_aviso(url, p, "en");
  assert.deepEqual(await lineas(en.page), [`C0002.MP4 is missing, from camera ${CAMARAS_REALES[0]}`, "1 video not analyzed yet"]);
  await en.page.click('button[data-accion="retomar"]');
  await esperar(async () => (await analisis(p)) === "listo");
  await esperar(async () => (await en.page.$(".material-cambiado")) === null, 60000);
  assert.deepEqual(en.errores, []);
  await en.contexto.close();
});

test("una carpeta de cámara movida: la pantalla nombra la cámara y su carpeta", { skip: omitir, timeout: 600000 }, async () => {
  const { url } = await banco_comun();
  const { p, b } = await analizado("movido");
  fs.renameSync(b, `${b} movida`);
  const { contexto, page, errores, linea } = await al_aviso(url, p, "es");
  assert.equal(linea, "Falta la carpeta de una cámara");
  assert.deepEqual(await lineas(page), [`No está la carpeta de la cámara ${CAMARAS_REALES[1]}: ${b}`]);
  assert.equal(await page.textContent(".material-cambiado .accion"), "Conecta el disco de esa carpeta o apunta la cámara a la carpeta donde está ahora.");
  await page.setViewportSize({ width: 640, height: 640 });
  assert.deepEqual(await cortados(page), []);
  assert.deepEqual(errores, []);
  await contexto.close();
});
});
