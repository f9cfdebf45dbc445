// The new project's sequence, precision and clock camera in Debian's Chromium against
// quelmora-banco and the real engine: `crear` gets the chosen options and `reloj` the camera.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { omitir, entorno, banco, clip, abrir, esperar, anotar_consultas } from "./banco.mjs";

test("secuencia, precisión, foco y cámara de la hora llegan al motor", { skip: omitir, timeout: 300000 }, async () => {
  const { url } = await banco();
  const material = path.join(entorno.tmp, "material-ajustes");
  for (const c of ["CamA", "CamB"]) clip(path.join(material, c, `${c}.mp4`), 2);
  const guardados = path.join(entorno.tmp, "guardados-ajustes");
  fs.mkdirSync(guardados, { recursive: true });
  const contexto = await entorno.navegador.newContext();
  const { page, errores } = await abrir(contexto, url, { idioma: "es", carpetaProyectos: guardados });
  const consultas = await anotar_consultas(page);
  await page.waitForSelector('main[data-motor="listo"]');
  await page.click("aside .pie-barra .entrada >> nth=0");
  await page.waitForSelector('[data-pantalla="nuevo"]');
  // One camera: no clock question.
  await page.evaluate((r) => window.quelmora.soltar(r), [path.join(material, "CamA")]);
  await page.waitForSelector('.camara[data-videos="1"]');
  assert.equal(await page.locator('[data-guia="hora"]').count(), 0);
  await page.evaluate((r) => window.quelmora.soltar(r), [path.join(material, "CamB")]);
  await page.waitForFunction(() => document.querySelectorAll('.camara[data-videos="1"]').length === 2);
  await page.fill('input[name="nombre"]', "Ajustes");
  await page.click('button:has-text("No, no hay discursos")');
  await page.uncheck('input[name="escuchar"]');
  await page.click('button[data-secuencia="vertical"]');
  assert.equal(await page.locator('[data-guia="orientacion"] .ayuda').textContent(), "Para el teléfono: 9:16.");
  await page.click('button[data-precision="fina"]');
  await page.uncheck('input[name="previa"]');
  await page.check('input[name="foco"]');
  await page.check(`input[name="hora"][value="${path.join(material, "CamB")}"]`);
  // The footer sums it up, with the engine's estimate when its inspection gave one.
  assert.match(await page.locator(".pie .resumen").textContent(), /^2 videos · sin discursos · secuencia: vertical · precisión fina( · tiempo estimado .+ min)?$/);
  await page.click('button[data-accion="analizar"]');
  await page.waitForSelector('[data-pantalla="trabajo"], [data-pantalla="mesa"]', { timeout: 60000 });
  const dir = path.join(guardados, "Ajustes");
  const crear = consultas.find((a) => a[0] === "crear");
  assert.deepEqual(crear, ["crear", "--proyecto", dir, "--nombre", "Ajustes", "--idioma", "es", "--secuencia", "vertical",
    "--sin-discursos", "--sin-transcribir", "--editor", "premiere",
    "--camara", `CamA=${path.join(material, "CamA")}`, "--camara", `CamB=${path.join(material, "CamB")}`,
    "--precision", "fina", "--foco-personas"]);
  await esperar(async () => consultas.some((a) => a[0] === "reloj"), 20000);
  assert.deepEqual(consultas.find((a) => a[0] === "reloj"), ["reloj", "--proyecto", dir, "--hora", "1"]);
  const borrador = await page.evaluate((d) => JSON.parse(localStorage.getItem("ruvo.prefs")).borradores[d], dir);
  assert.deepEqual([borrador.secuencia, borrador.precision, borrador.previa, borrador.foco, borrador.reloj], ["vertical", "fina", false, true, 1]);
  await page.click('button[data-accion="pausar"]').catch(() => {});
  assert.deepEqual(errores, []);
  await contexto.close();
});

test("una cámara quitada vuelve a su lugar con «Deshacer»", { skip: omitir, timeout: 300000 }, async () => {
  const { url } = await banco();
  const material = path.join(entorno.tmp, "material-deshacer");
  for (const c of ["CamA", "CamB", "CamC"]) clip(path.join(material, c, `${c}.mp4`), 1);
  const contexto = await entorno.navegador.newContext();
  const { page, errores } = await abrir(contexto, url, { idioma: "es" });
  await page.waitForSelector('main[data-motor="listo"]');
  await page.click("aside .pie-barra .entrada >> nth=0");
  await page.waitForSelector('[data-pantalla="nuevo"]');
  await page.evaluate((r) => window.quelmora.soltar(r), ["CamA", "CamB", "CamC"].map((c) => path.join(material, c)));
  await page.waitForFunction(() => document.querySelectorAll('.camara[data-videos="1"]').length === 3);
  const orden = () => page.$$eval(".camara", (l) => l.map((c) => c.dataset.carpeta.split("/").pop()));
  await page.click(`.camara[data-carpeta="${path.join(material, "CamB")}"] button[data-accion="quitar"]`);
  assert.deepEqual(await orden(), ["CamA", "CamC"]);
  assert.match(await page.locator(".aviso-deshacer").textContent(), /^Quitaste CamB\. Deshacer$/);
  await page.click('button[data-accion="deshacer"]');
  assert.deepEqual(await orden(), ["CamA", "CamB", "CamC"]);
  await page.waitForSelector(".aviso-deshacer", { state: "detached" });
  assert.deepEqual(errores, []);
  await contexto.close();
});

test("el recorrido del proyecto nuevo se abre la primera vez y no después", { skip: omitir, timeout: 300000 }, async () => {
  const { url } = await banco();
  const contexto = await entorno.navegador.newContext();
  const { page, errores } = await abrir(contexto, url, { idioma: "es", recorridoApp: false });
  await page.waitForSelector('main[data-motor="listo"]');
  const nuevo = async () => {
    await page.click("aside .pie-barra .entrada >> nth=0");
    await page.waitForSelector('[data-pantalla="nuevo"]');
  };
  await nuevo();
  await page.waitForSelector('.m-guia[data-paso="intro"]');
  assert.equal(await page.locator(".m-guia h3").textContent(), "Introducción a Quelmora");
  await page.keyboard.press("ArrowRight");
  await page.waitForSelector('.m-guia[data-paso="camaras"]');
  await page.keyboard.press("Escape");
  await page.waitForSelector(".m-guia", { state: "detached" });
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem("ruvo.prefs")).recorridoApp), true);
  // Seen once: not again by itself, but the header's button opens it.
  await page.click("aside .entrada >> nth=0");
  await nuevo();
  await page.waitForTimeout(1200);
  assert.equal(await page.locator(".m-guia").count(), 0);
  await page.click('button[data-accion="recorrido"]');
  await page.waitForSelector('.m-guia[data-paso="intro"]');
  assert.deepEqual(errores, []);
  await contexto.close();
});
