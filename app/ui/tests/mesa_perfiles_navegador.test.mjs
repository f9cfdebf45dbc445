// Saved profiles on the table's adjust panel in Debian's Chromium against quelmora-banco and the
// real engine: saving the controls under a name, the name rules, the list and a preset animated to.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { omitir, entorno, banco, abrir, proyecto, esperar, modelo, entrarMesa, ruvo, guardarPerfilMovido } from "./banco.mjs";

const texto = (page, sel) => page.locator(sel).first().textContent();

test("perfiles: guardar, nombre repetido, elegir de la lista y volver a un preset", { skip: omitir, timeout: 600000 }, async () => {
  const { url } = await banco();
  const dir = proyecto("Perfiles", 6);
  for (const orden of ["analizar", "armar"]) execFileSync(ruvo(), [orden, "--proyecto", dir], { stdio: "ignore" });
  const contexto = await entorno.navegador.newContext({ viewport: { width: 1400, height: 900 } });
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [dir], guiaMesa: true });
  await entrarMesa(page, dir);
  assert.equal(await page.locator("#guardarPerfil").count(), 0, "a preset in force offers no saving");
  await guardarPerfilMovido(page, "Bodas");
  assert.equal(await texto(page, "#toast"), "Guardado como «Bodas»: lo tienes en todos tus proyectos");
  assert.equal(await texto(page, "#perfiles"), "Bodas");
  assert.equal(await page.locator("#guardarPerfil").count(), 0);
  const guardados = JSON.parse(await page.evaluate(() => localStorage.getItem("ruvo.perfiles")));
  assert.deepEqual(guardados.lista.map((p) => [p.nombre, p.aj.mov]), [["Bodas", 1]]);

  // "Bodas" blocks the same name in lower case with blanks around it; Esc leaves the field.
  await page.focus("#r-foc");
  await page.keyboard.press("End");
  await page.click("#guardarPerfil");
  await page.keyboard.type("  bodas ");
  await page.keyboard.press("Enter");
  assert.equal(await texto(page, ".m-error-perfil"), "Ya tienes un perfil con ese nombre");
  await page.keyboard.press("Escape");
  await page.waitForSelector(".m-campo-perfil", { state: "detached" });
  assert.equal(await texto(page, "#perfiles"), "Perfil…");

  // A preset animates the controls to it; the list brings the profile back.
  await page.click('[data-preset="recomendado"]');
  await esperar(async () => modelo(page, dir, "return m.aj.mov === 0.5 && m.aj.foc === 0.5;"), 5000);
  await page.click("#perfiles");
  await page.click('.m-fila-perfil[data-perfil="Bodas"]');
  await esperar(async () => modelo(page, dir, "return m.aj.mov === 1 && m.aj.foc === 0.5;"), 5000);
  await page.waitForSelector(".m-lista-perfiles", { state: "detached" });
  assert.equal(await texto(page, "#perfiles"), "Bodas");
  await page.evaluate((d) => window.quelmora.tablas.de(d).cola.esperar(), dir);
  assert.deepEqual(errores, []);
  await contexto.close();
});
