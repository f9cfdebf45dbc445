// Names as a Linux user reads them, in Debian's Chromium against quelmora-banco: the computer and
// the file manager named as such, shortcuts written whole, and two projects of one name told apart.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { config, omitir, entorno, banco, abrir, ruvo, clip } from "./banco.mjs";

const MAC = /\b(Mac|Macs|macOS|Finder)\b|Ajustes del Sistema|Configuración del Sistema|System Settings/;

// A project named `nombre` at <tmp>/<donde>/<nombre>.
function llamado(donde, nombre) {
  const dir = path.join(entorno.tmp, donde, nombre);
  const cam = path.join(entorno.tmp, donde, "cam");
  clip(path.join(cam, "a.mp4"), 1);
  execFileSync(ruvo(), ["crear", "--proyecto", dir, "--nombre", nombre, "--camara", `A=${cam}`, "--sin-discursos", "--sin-transcribir"], { stdio: "ignore" });
  return dir;
}

test("en Linux: la computadora y el gestor de archivos, Ctrl+, entero, y dos proyectos del mismo nombre se distinguen", { skip: omitir, timeout: 300000 }, async () => {
  const { url } = await banco(0, { QUELMORA_SOPORTE: "http://127.0.0.1:9", QUELMORA_SOPORTE_CORREO: "" });
  const a = llamado(path.join("fotos", "2024"), "Boda");
  const b = llamado(path.join("fotos", "2025"), "Boda");
  const c = llamado("otros", "Bautismo");
  const contexto = await entorno.navegador.newContext({ viewport: { width: 1200, height: 800 } });
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [a, b, c], recorridoApp: false });
  await page.waitForSelector('main[data-motor="listo"]');
  await page.waitForSelector(`.proyecto[data-dir="${b}"] .nombre:text-is("Boda")`);

  // The two of one name show the folder that tells them apart; the lone one shows none.
  assert.equal(await page.textContent(`.proyecto[data-dir="${a}"] .donde`), "2024");
  assert.equal(await page.textContent(`.proyecto[data-dir="${b}"] .donde`), "2025");
  assert.equal(await page.locator(`.proyecto[data-dir="${c}"] .donde`).count(), 0);
  assert.equal(await page.getAttribute(`.proyecto[data-dir="${a}"]`, "title"), a);
  await page.screenshot({ path: path.join(config.capturas, "lista-mismo-nombre-es.png") });

  // The start screen's guide, the help screen and the settings speak of this computer.
  const pantallas = [];
  pantallas.push(await page.textContent("main"));
  await page.click('aside .pie-barra .entrada:has-text("Ayuda")');
  await page.waitForSelector('[data-pantalla="ayuda"] [data-accion="por-email"]');
  pantallas.push(await page.textContent("main"));
  // The settings shortcut is the comma after Ctrl.
  assert.ok(await page.locator('[data-pantalla="ayuda"] .fila:has-text("Preferencias") kbd:text-is("Ctrl+,")').count());
  await page.click('aside .pie-barra .entrada:has-text("Preferencias")');
  await page.waitForSelector('[data-pantalla="prefs"] [data-maquina]');
  pantallas.push(await page.textContent("main"));
  assert.match(pantallas[2], /Esta computadora/);
  await page.click("aside .pie-barra .entrada >> nth=0");
  await page.waitForSelector('[data-pantalla="nuevo"]');
  await page.click('[data-accion="recorrido"]');
  await page.waitForSelector(".m-guia, .guia-pasos, [data-guia-paso]", { timeout: 10000 }).catch(() => null);
  pantallas.push(await page.textContent("body"));
  for (const [i, t] of pantallas.entries()) assert.doesNotMatch(t, MAC, `pantalla ${i}`);
  assert.deepEqual(errores, []);
  await contexto.close();
});
