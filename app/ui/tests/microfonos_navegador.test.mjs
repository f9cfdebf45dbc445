// A day with a recorder and no speech model, in Debian's Chromium against quelmora-banco and the
// real engine: the new-project notice names the recorder, and once analysed the table's review
// list and the cut-ready screen's microphone card name the recording left out and why.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { config, omitir, entorno, banco, abrir, esperar, fondo, ejecutar, CAMARAS_REALES } from "./banco.mjs";

test("un día con grabadora y sin el modelo de voz: el aviso, la lista de revisión y la tarjeta del corte nombran la grabación que quedó afuera", { skip: omitir, timeout: 600000 }, async () => {
  const { url } = await banco();
  const material = path.join(entorno.tmp, "dia-grabadora");
  for (const c of CAMARAS_REALES) await fondo.clipSonoro(path.join(material, c, "C0001.MP4"), "testsrc2", 300, 6);
  fs.mkdirSync(path.join(material, "ZOOM H6"), { recursive: true });
  await ejecutar("ffmpeg", ["-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "sine=f=300:sample_rate=48000", "-t", "20", "-ac", "1",
    "-c:a", "pcm_s16le", path.join(material, "ZOOM H6", "ZOOM0001.WAV")]);
  const guardados = path.join(entorno.tmp, "guardados-grabadora");
  fs.mkdirSync(guardados);
  const contexto = await entorno.navegador.newContext({ viewport: { width: 1280, height: 860 } });
  const { page, errores } = await abrir(contexto, url, { idioma: "es", carpetaProyectos: guardados, guiaMesa: true });
  await page.waitForSelector('main[data-motor="listo"]');
  await page.click('aside .pie-barra .entrada:has-text("Nuevo proyecto")');
  await page.evaluate((r) => window.quelmora.soltar(r), [material]);
  await page.waitForFunction(() => document.querySelectorAll('.camara[data-videos="1"]').length === 2);
  await page.waitForSelector('.micro[data-audios="1"]');
  await page.click('button:has-text("No, no hay discursos")');
  assert.match(await page.textContent('[data-aviso="sinModeloVoz"]'), /El audio de ZOOM H6 no se coloca en el corte\./);
  await page.fill('input[name="nombre"]', "Grabadora");
  await page.click('button[data-accion="analizar"]');
  await page.waitForSelector('[data-pantalla="mesa"]', { timeout: 300000 });

  // The review list: the recording, why, and where the model goes.
  const dir = path.join(guardados, "Grabadora");
  const modelos = path.join(config.recursos, "motor", "modelos", "whisper-base");
  await page.waitForSelector("#revisarBtn", { timeout: 120000 });
  await page.click("#revisarBtn");
  const aviso = page.locator('#revisarPanel .m-aviso[data-codigo="mic_sin_modelo"]');
  await aviso.waitFor();
  assert.equal(await aviso.locator("b").textContent(), "ZOOM0001.WAV no se colocó: falta el modelo de voz");
  assert.equal(await aviso.locator("p").textContent(), "Colocar el audio de las grabadoras necesita el modelo de voz (Whisper). Pon el modelo " +
    `(config.json, model.safetensors y tokenizer.json) en ${modelos} y vuelve a analizar. Queda en la carpeta Audio de micrófonos, dentro de «sin usar».`);
  await page.screenshot({ path: path.join(config.capturas, "grabadora-sin-modelo-revisar.png") });

  // The cut-ready screen's card says the same of the same file.
  await esperar(() => page.evaluate((d) => window.quelmora.seguimiento.estados.get(d)?.corte === true, dir), 120000);
  await page.keyboard.press("Control+3");
  const tarjeta = page.locator('[data-pantalla="revision"] .mic-estado');
  await tarjeta.waitFor();
  assert.match(await tarjeta.textContent(), /^Audio de micrófonos1 audio sin colocar porque falta el modelo de voz:ZOOM0001\.WAV no se colocó: falta el modelo de voz /);
  assert.equal(await tarjeta.locator('li[data-codigo="mic_sin_modelo"]').count(), 1);
  await page.screenshot({ path: path.join(config.capturas, "grabadora-sin-modelo-corte.png"), fullPage: true });
  assert.deepEqual(errores, []);
  await contexto.close();
});
