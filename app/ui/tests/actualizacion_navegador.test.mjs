// The update flow in Debian's Chromium against quelmora-banco: the shell's updater answers are
// set per test (the bench has no update address), everything else is the real bridge.
import { test } from "node:test";
import assert from "node:assert/strict";
import { omitir, entorno, banco, esperar, abrir } from "./banco.mjs";

// The updater's answers as the bridge sends them: the offer found, and the install's refusal.
async function actualizador(page, estado) {
  await page.route("**/invoke", async (route) => {
    const c = JSON.parse(route.request().postData() || "{}").comando;
    if (c === "actualizacion_buscar") return route.fulfill({ contentType: "application/json", body: JSON.stringify({ ok: true, valor: estado.oferta }) });
    if (c === "actualizacion_instalar") {
      estado.instalaciones++;
      return route.fulfill({ contentType: "application/json", body: JSON.stringify({ ok: false, error: "actualización sin firma válida" }) });
    }
    return route.fallback();
  });
}

test("ofrecer, dejar para más tarde, una firma mala y una versión más nueva", { skip: omitir, timeout: 300000 }, async () => {
  const { url } = await banco();
  const contexto = await entorno.navegador.newContext();
  const estado = { oferta: { version: "9.1.0", notas: "Arreglos de audio.\n\nAudio fixes." }, instalaciones: 0 };
  const { page, errores } = await abrir(contexto, url, { idioma: "es" });
  await actualizador(page, estado);
  await page.reload();
  const dialogo = ".dialogo-actualizacion";
  await page.waitForSelector(`${dialogo}[data-fase="ofrece"]`);
  assert.equal(await page.locator(`${dialogo} .notas`).textContent(), "Arreglos de audio.");
  assert.deepEqual(await page.locator(`${dialogo} .botones button`).evaluateAll((l) => l.map((b) => b.textContent)), ["Más tarde", "Actualizar ahora"]);

  // "Más tarde": closed, the sidebar entry and the start card stay; the same version after a reload stays closed.
  await page.click(`${dialogo} button[data-boton="masTarde"]`);
  await page.waitForSelector(dialogo, { state: "detached" });
  await page.waitForSelector('[data-actualizacion="boton"]');
  assert.match(await page.locator('[data-actualizacion="tarjeta"] h2').textContent(), /^Actualiza a Quelmora 9\.1\.0$/);
  await page.reload();
  await page.waitForSelector('[data-actualizacion="boton"]');
  assert.equal(await page.locator(dialogo).count(), 0);

  // From the sidebar entry: a bad signature installs nothing and nothing restarts.
  await page.click('[data-actualizacion="boton"]');
  await page.click(`${dialogo} button[data-boton="ahora"]`);
  await page.waitForSelector(`${dialogo}[data-fase="fallo"]`);
  assert.equal(await page.locator(`${dialogo} h2`).textContent(), "No se pudo descargar la actualización");
  assert.equal(estado.instalaciones, 1);
  const registro = await (await fetch(new URL("registro", url))).json();
  assert.equal(registro.some((r) => r.orden === "plugin:process|restart"), false);
  await page.click(`${dialogo} button[data-boton="seguir"]`);
  await page.waitForSelector(dialogo, { state: "detached" });

  // A newer version reopens the offer, in English with its second paragraph.
  estado.oferta = { version: "9.2.0", notas: "Otra cosa.\n\nSomething else." };
  await page.evaluate(() => {
    const p = JSON.parse(localStorage.getItem("ruvo.prefs"));
    localStorage.setItem("ruvo.prefs", JSON.stringify({ ...p, idioma: "en" }));
  });
  await page.reload();
  await page.waitForSelector(`${dialogo}[data-version="9.2.0"]`);
  assert.equal(await page.locator(`${dialogo} .notas`).textContent(), "Something else.");
  assert.deepEqual(errores, []);
  await contexto.close();
});
