// The live view in Debian's Chromium against quelmora-banco and the real engine: the clip being
// measured plays through the media server, with its bar and the panel of what the engine sees.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { config, omitir, entorno, banco, proyecto, abrir } from "./banco.mjs";

test("la vista de un clip: el video suena, su barra y lo que ve ahora", { skip: omitir, timeout: 600000 }, async () => {
  const { url } = await banco();
  const p = proyecto("vista-uno", 40);
  const contexto = await entorno.navegador.newContext();
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [p], vista: "uno" });
  await page.waitForSelector('main[data-motor="listo"]');
  await page.click(`.reciente[data-dir="${p}"]`);
  await page.click('button[data-accion="retomar"]');
  await page.waitForSelector('[data-corriendo="si"]');
  // The clip itself, from the media server, plays with its metadata loaded.
  const clip = path.join(path.dirname(p), "CamA", "C0001.mp4");
  await page.waitForFunction(() => (document.querySelector(".visor-cuadro video")?.readyState || 0) >= 2, null, { timeout: 180000 });
  const src = await page.$eval(".visor-cuadro video", (v) => v.src);
  assert.ok(src.endsWith(`/${encodeURIComponent(clip)}`), src);
  assert.equal(await page.$eval(".visor-cuadro", (e) => e.dataset.clip), clip);
  assert.equal(await page.locator(".visor-base .nombre").textContent(), "C0001");
  assert.equal(await page.locator(".mide h3").textContent(), "Lo que ve ahora");
  assert.match(await page.locator(".mide .archivo").textContent(), /^C0001\.mp4( · \d+:\d\d)?$/);
  await page.screenshot({ path: path.join(config.capturas, "vista-uno.png") });
  await page.click('button[data-accion="pausar"]');
  await page.waitForSelector('button[data-accion="retomar"]', { timeout: 60000 });
  assert.deepEqual(errores, []);
  await contexto.close();
});
