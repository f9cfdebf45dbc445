// The clock camera picker and a saved profile's "more" menu in Debian's Chromium against
// quelmora-banco and the real engine, on a built project of two cameras from generated clips.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { omitir, entorno, banco, esperar, abrir, ruvo, grabar_consultas, modelo, entrarMesa, clipSonoro, guardarPerfilMovido } from "./banco.mjs";

const texto = (page, sel) => page.locator(sel).first().textContent();


function armado(nombre) {
  const dir = path.join(entorno.tmp, nombre);
  clipSonoro(path.join(dir, "cam", "a.mp4"), "testsrc", 440, 12);
  clipSonoro(path.join(dir, "cam2", "c.mp4"), "testsrc2", 550, 12);
  const p = path.join(dir, "p");
  execFileSync(ruvo(), ["crear", "--proyecto", p, "--nombre", "Relojes", "--camara", `A=${path.join(dir, "cam")}`, "--camara", `B=${path.join(dir, "cam2")}`,
    "--sin-discursos", "--sin-transcribir"], { stdio: "ignore" });
  for (const orden of ["analizar", "armar"]) execFileSync(ruvo(), [orden, "--proyecto", p], { stdio: "ignore" });
  return p;
}

const popups = async (url) => (await (await fetch(new URL("registro", url))).json()).filter((r) => r.orden === "plugin:menu|popup");
// Clicks `sel`, waits for its native pop-up and chooses the entry `textoItem`; returns the entries.
async function elegir(page, url, sel, textoItem) {
  const antes = (await popups(url)).length;
  await page.click(sel);
  const popup = await esperar(async () => { const l = await popups(url); return l.length > antes ? l.at(-1) : null; }, 10000);
  const item = popup.args.items.find((i) => i.texto === textoItem);
  assert.ok(item, `${textoItem} en ${JSON.stringify(popup.args.items.map((i) => i.texto ?? "-"))}`);
  await page.evaluate((id) => window.__quelmoraEvento("menu:elegido", JSON.stringify({ id })), item.id);
  return popup.args.items;
}

test("relojes: elegir la cámara de hora y volver a la automática; perfil: predeterminar y eliminar", { skip: omitir, timeout: 600000 }, async () => {
  const { url } = await banco();
  const dir = armado("relojes");
  const contexto = await entorno.navegador.newContext({ viewport: { width: 1400, height: 900 } });
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [dir], guiaMesa: true });
  const consultas = await grabar_consultas(page);
  await entrarMesa(page, dir);

  await page.click('#tabs [data-vista="hora"]');
  await page.click("#relojBtn");
  await page.waitForSelector("#relojes");
  // The generated clips carry only their file dates: each camera's row says what a shift does to
  // them, inside the panel and the window.
  assert.deepEqual(await page.locator("#relojes [data-sin-hora]").allTextContents(), ["A", "B"].map((l) =>
    `La Cámara ${l} solo tiene la fecha de sus archivos: correrla cambia su hora en Hora real y qué tomas suyas filman el mismo momento que otra cámara, no su orden en el corte, que sigue sus números de archivo.`));
  const panel = await page.locator("#relojes").boundingBox(), nota = await page.locator("#relojes [data-sin-hora]").last().boundingBox();
  assert.ok(panel.x >= 0 && panel.x + panel.width <= 1400, JSON.stringify(panel));
  assert.ok(nota.x >= panel.x && nota.x + nota.width <= panel.x + panel.width, JSON.stringify([nota, panel]));
  const hora = await modelo(page, dir, "return m.datos.camara_hora;");
  const otra = 1 - hora;
  assert.equal(await page.locator("#horaAuto").count(), 0, "the engine's own choice offers no way back");
  consultas.length = 0;
  await page.click(`#relojes [data-hora="${otra}"]`);
  assert.equal(await texto(page, "#toast"), `La hora del día sale ahora de la Cámara ${otra ? "B" : "A"}`);
  await esperar(async () => consultas.some((c) => c.args[0] === "reloj"), 30000);
  assert.deepEqual(consultas.find((c) => c.args[0] === "reloj").args, ["reloj", "--proyecto", dir, "--hora", String(otra)]);
  // Now the other camera is the reference: its field is read-only, the old one's is not.
  assert.equal(await page.locator(`#relojes [data-camara="${otra}"] input`).getAttribute("readonly"), "");
  assert.equal(await page.locator(`#relojes [data-camara="${hora}"] input`).getAttribute("readonly"), null);
  assert.ok((await texto(page, "#relojes .nota")).includes(`(Cámara ${otra ? "B" : "A"})`));
  consultas.length = 0;
  await page.click("#horaAuto");
  await esperar(async () => consultas.some((c) => c.args[0] === "reloj"), 30000);
  assert.deepEqual(consultas.find((c) => c.args[0] === "reloj").args, ["reloj", "--proyecto", dir, "--hora", "auto"]);
  await esperar(async () => (await modelo(page, dir, "return m.horaAuto;")) === false, 30000);
  await page.click("#relojesCerrar");
  await page.waitForSelector("#relojes", { state: "detached" });
  await page.click('#tabs [data-vista="completa"]');

  // A saved profile: default for new projects from its menu, then deleted after the question.
  await guardarPerfilMovido(page, "Bodas");
  await page.click("#perfiles");
  const items = await elegir(page, url, '[data-mas="Bodas"]', "Usar en proyectos nuevos");
  assert.deepEqual(items.map((i) => i.texto ?? "-"), ["Usar en proyectos nuevos", "Cambiar nombre", "-", "Eliminar perfil…"]);
  const guardado = () => page.evaluate(() => JSON.parse(localStorage.getItem("ruvo.perfiles")));
  await esperar(async () => (await guardado()).pred === "Bodas", 5000);
  await elegir(page, url, '[data-mas="Bodas"]', "Eliminar perfil…");
  await page.waitForSelector('[role="alertdialog"]');
  assert.equal(await texto(page, "#confirmarTitulo"), "¿Eliminar el perfil «Bodas»?");
  assert.equal(await page.evaluate(() => document.activeElement.id), "confirmarNo");
  await page.keyboard.press("Escape");
  await page.waitForSelector('[role="alertdialog"]', { state: "detached" });
  assert.equal((await guardado()).lista.length, 1);
  await elegir(page, url, '[data-mas="Bodas"]', "Eliminar perfil…");
  await page.click("#confirmarSi");
  await esperar(async () => (await guardado()).lista.length === 0, 5000);
  assert.equal((await guardado()).pred, null);
  assert.deepEqual(errores, []);
  await contexto.close();
});
