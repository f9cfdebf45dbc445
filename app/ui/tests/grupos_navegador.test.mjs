// The sidebar's groups and the project menu in Debian's Chromium against quelmora-banco and the
// real engine: a group made and renamed, a drag under and over 5 px, a copy made by `duplicar`
// and deleted by `descartar`, a group deleted with its projects kept, a moved project taken out
// of the list after its confirm.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { config, omitir, entorno, banco, proyecto, esperar, abrir } from "./banco.mjs";

const captura = (page, nombre) => page.screenshot({ path: path.join(config.capturas, `${nombre}.png`) });
const prefs = (page) => page.evaluate(() => JSON.parse(localStorage.getItem("ruvo.prefs")));
const ultimo_popup = async (url, antes) =>
  esperar(async () => {
    const l = (await (await fetch(new URL("registro", url))).json()).filter((r) => r.orden === "plugin:menu|popup");
    return l.length > antes ? l.at(-1) : null;
  }, 10000);
const cuantos_popups = async (url) => (await (await fetch(new URL("registro", url))).json()).filter((r) => r.orden === "plugin:menu|popup").length;
// Opens a pop-up by clicking `sel` and chooses the entry whose path of texts is `camino`.
async function elegir(page, url, sel, ...camino) {
  const antes = await cuantos_popups(url);
  await page.click(sel);
  const popup = await ultimo_popup(url, antes);
  let items = popup.args.items, item = null;
  for (const texto of camino) {
    item = items.find((i) => i.texto === texto);
    assert.ok(item, `${texto} en ${JSON.stringify(items.map((i) => i.texto ?? "-"))}`);
    items = item.items || [];
  }
  await page.evaluate((id) => window.__quelmoraEvento("menu:elegido", JSON.stringify({ id })), item.id);
  return popup;
}
// Presses on a row, moves by (dx, dy) in steps, and releases.
async function arrastrar(page, sel, hasta) {
  const caja = await page.locator(sel).boundingBox();
  const x = caja.x + 20, y = caja.y + caja.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  const destino = typeof hasta === "string" ? await page.locator(hasta).boundingBox() : null;
  const [tx, ty] = destino ? [destino.x + destino.width / 2, destino.y + destino.height / 2] : [x + hasta[0], y + hasta[1]];
  await page.mouse.move(tx, ty, { steps: 6 });
  await page.mouse.up();
}

test("carpetas de la barra, arrastrar, duplicar y eliminar con el motor real", { skip: omitir, timeout: 300000 }, async () => {
  const { url } = await banco();
  const uno = proyecto("grupos-uno", 1), dos = proyecto("grupos-dos", 1);
  const contexto = await entorno.navegador.newContext({ viewport: { width: 1200, height: 800 } });
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [uno, dos] });
  await page.waitForSelector('main[data-motor="listo"]');

  // A new group starts renaming with its name selected; Enter keeps the typed name.
  await page.click('[data-accion="nueva-carpeta"]');
  const campo = page.locator("input.nombre-grupo");
  assert.equal(await campo.inputValue(), "Carpeta nueva");
  await page.keyboard.type("Bodas");
  await page.keyboard.press("Enter");
  await page.waitForSelector('.grupo[data-grupo="Bodas"]');
  // A second one takes the next number; Escape keeps it.
  await page.click('[data-accion="nueva-carpeta"]');
  await page.keyboard.type("Otra");
  await page.keyboard.press("Escape");
  await page.waitForSelector('.grupo[data-grupo="Carpeta nueva"]');
  assert.deepEqual((await prefs(page)).carpetas.map((g) => [g.nombre, g.proyectos, g.abierta]), [["Bodas", [], true], ["Carpeta nueva", [], true]]);

  // 4 px is a click: the project opens and stays ungrouped; 5 px onto a header moves it.
  await arrastrar(page, `.proyecto[data-dir="${uno}"]`, [4, 0]);
  await page.waitForSelector('.cabecera-proyecto h1:text-is("grupos-uno")');
  await page.click(".barra .entrada >> nth=0");
  await page.waitForSelector('[data-pantalla="inicio"]');
  await arrastrar(page, `.proyecto[data-dir="${dos}"]`, '.grupo[data-grupo="Bodas"] .cabecera-grupo');
  await esperar(async () => (await prefs(page)).carpetas[0].proyectos.includes(dos), 5000);
  assert.equal(await page.locator('[data-pantalla="inicio"]').count(), 1, "the click that ends a drag opens nothing");
  assert.deepEqual((await prefs(page)).carpetas.map((g) => g.proyectos), [[dos], []]);
  await page.waitForSelector(`.grupo[data-grupo="Bodas"] .dentro .proyecto[data-dir="${dos}"]`);
  assert.match(await page.locator(`.reciente[data-dir="${dos}"]`).textContent(), /^Bodas › grupos-dos/);
  await captura(page, "grupos-barra");

  // The project menu of a grouped project, with the other group in its submenu.
  const popup = await elegir(page, url, `.lista-proyectos .mas[data-mas="${dos}"]`, "Duplicar proyecto");
  const forma = (items) => items.map((i) => (i.separador ? "-" : i.items ? `${i.texto} [${forma(i.items)}]` : i.texto)).join(" | ");
  assert.equal(forma(popup.args.items), "Mover a carpeta [Carpeta nueva | - | Nueva carpeta…] | Sacar de la carpeta | Duplicar proyecto | Liberar espacio… | - | Eliminar proyecto…");
  // The copy: beside the source, right after it in the list and in its group, and opened.
  const copia = path.join(path.dirname(dos), "grupos-dos (copia)");
  await page.waitForSelector('.cabecera-proyecto h1:text-is("grupos-dos (copia)")', { timeout: 60000 });
  assert.ok(fs.existsSync(path.join(copia, "proyecto.json")));
  let p = await prefs(page);
  assert.deepEqual(p.proyectos, [uno, dos, copia]);
  assert.deepEqual(p.carpetas[0].proyectos, [dos, copia]);

  // The free-space entry measures the project with the real `espacio` and opens the frame's dialog.
  await elegir(page, url, `.lista-proyectos .mas[data-mas="${copia}"]`, "Liberar espacio…");
  await page.waitForSelector('[role="alertdialog"][data-panel]');
  assert.equal(await page.locator('[role="alertdialog"] h2').textContent(), "¿Liberar espacio de «grupos-dos (copia)»?");
  assert.ok((await prefs(page)).espacio?.[copia], "the measurement is kept");
  await page.keyboard.press("Escape");
  await page.waitForSelector('[role="alertdialog"]', { state: "detached" });

  // Deleting asks; "no" keeps it, "yes" runs `descartar` and the copy leaves every list.
  await elegir(page, url, `.lista-proyectos .mas[data-mas="${copia}"]`, "Eliminar proyecto…");
  assert.equal(await page.locator("[data-confirmar] h2").textContent(), "¿Eliminar «grupos-dos (copia)»?");
  await page.click('[data-confirmar] button[data-respuesta="no"]');
  assert.ok(fs.existsSync(path.join(copia, "proyecto.json")));
  await elegir(page, url, `.lista-proyectos .mas[data-mas="${copia}"]`, "Eliminar proyecto…");
  await page.click('[data-confirmar] button[data-respuesta="si"]');
  await page.waitForSelector('[data-pantalla="inicio"]');
  assert.equal(fs.existsSync(path.join(copia, "proyecto.json")), false);
  p = await prefs(page);
  assert.deepEqual([p.proyectos, p.carpetas[0].proyectos], [[uno, dos], [dos]]);

  // Moving through the submenu, then deleting a group: its projects stay, ungrouped.
  await elegir(page, url, `.lista-proyectos .mas[data-mas="${uno}"]`, "Mover a carpeta", "Bodas");
  await esperar(async () => (await prefs(page)).carpetas[0].proyectos.length === 2, 5000);
  await elegir(page, url, '.grupo[data-grupo="Bodas"] .cabecera-grupo .mas[aria-label="Más acciones"]', "Eliminar carpeta (los proyectos quedan)");
  await page.waitForSelector('.grupo[data-grupo="Bodas"]', { state: "detached" });
  p = await prefs(page);
  assert.deepEqual([p.proyectos, p.carpetas.map((g) => g.nombre)], [[uno, dos], ["Carpeta nueva"]]);
  assert.equal(await page.locator(`.lista-proyectos > ul .proyecto[data-dir="${uno}"]`).count(), 1);
  assert.deepEqual(errores, []);
  await contexto.close();
});

test("quitar de la lista un proyecto movido pregunta antes", { skip: omitir, timeout: 300000 }, async () => {
  const { url } = await banco();
  const movido = proyecto("quitar-movido", 1), queda = proyecto("quitar-queda", 1);
  fs.renameSync(movido, movido + "-otro");
  const contexto = await entorno.navegador.newContext();
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [movido, queda], borradores: { [movido]: { nombre: "x" } } });
  await page.waitForSelector('main[data-motor="listo"]');
  await page.click(`.reciente[data-dir="${movido}"]`);
  await page.waitForSelector('[data-pantalla="error-proyecto"][data-tipo="movido"]');
  await page.click('button[data-boton="quitar"]');
  assert.equal(await page.locator("[data-confirmar] h2").textContent(), "¿Quitar «p» de la lista?");
  await page.keyboard.press("Escape");
  await page.waitForSelector("[data-confirmar]", { state: "detached" });
  assert.deepEqual((await prefs(page)).proyectos, [movido, queda]);
  await page.click('button[data-boton="quitar"]');
  await page.click('[data-confirmar] button[data-respuesta="si"]');
  await page.waitForSelector('[data-pantalla="inicio"]');
  const p = await prefs(page);
  assert.deepEqual([p.proyectos, p.borradores], [[queda], {}]);
  assert.deepEqual(errores, []);
  await contexto.close();
});
