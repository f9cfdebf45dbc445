// The start screen in Debian's Chromium against quelmora-banco and the real engine: the saved
// time from the table-time records of the listed projects, and the how-it-works steps hidden and
// shown again through the preferences.
import { test } from "node:test";
import assert from "node:assert/strict";
import { omitir, entorno, banco, proyecto, abrir } from "./banco.mjs";

test("tiempo ahorrado y «Cómo funciona» en el inicio", { skip: omitir, timeout: 300000 }, async () => {
  const { url } = await banco();
  const a = proyecto("ahorro-a", 1), b = proyecto("ahorro-b", 1);
  const contexto = await entorno.navegador.newContext();
  // a: 2 h of material and 10 min at the table, 2 h 50 min saved, rounded down to 2 h 30 min; b:
  // under a minute at the table, not counted; a folder not in the list, not counted either.
  await contexto.addInitScript((r) => localStorage.setItem("ruvo.tiempoMesa", JSON.stringify(r)),
    { [a]: { s: 600, mat: 7200 }, [b]: { s: 59, mat: 36000 }, "/fuera/de/la/lista": { s: 600, mat: 36000 } });
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [a, b] });
  await page.waitForSelector('main[data-motor="listo"]');
  const ahorro = page.locator(".recientes .ahorro");
  assert.equal(await ahorro.textContent(), "Unas 2 h 30 min ahorradas");
  assert.match(await ahorro.getAttribute("title"), /^Ver el material a mano/);
  assert.equal(await page.locator(".recientes .cuenta").textContent(), "2 proyectos");

  // The four steps in order; hiding leaves only the link, and it stays hidden after a reload.
  assert.deepEqual(await page.locator(".como li").evaluateAll((l) => l.map((e) => e.dataset.paso)), ["material", "mesa", "revision", "exportar"]);
  assert.match(await page.locator('.como li[data-paso="mesa"]').textContent(), /^2 Mesa de trabajo En la mesa de trabajo/);
  await page.click('.como button:text-is("Ocultar")');
  await page.waitForSelector(".como", { state: "detached" });
  await page.reload();
  await page.waitForSelector('button.como-mostrar:text-is("¿Cómo funciona Quelmora?")');
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem("ruvo.prefs")).introOculta), true);
  await page.click("button.como-mostrar");
  await page.waitForSelector(".como ol");
  assert.deepEqual(errores, []);
  await contexto.close();
});
