// The cut-ready screen and the export sheet in Debian's Chromium against quelmora-banco and the
// real engine, on a project with a real cut: thumbnails from a real `miniaturas` job, tabs, a
// Premiere send answered by a fake connector panel, the wait without an answer, the missing-files
// panel, a send without a cut, Resolve without the application, and the re-send after `armar`.
import { it as test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { juntas, config, omitir, entorno, banco, esperar, abrir, ruvo, fondo } from "./banco.mjs";
import { proyecto_con_corte_fondo, abrir_revision } from "./corte_comun.mjs";

const captura = (page, nombre) => page.screenshot({ path: path.join(config.capturas, `${nombre}.png`), fullPage: true });
const texto = (page, sel) => page.locator(sel).first().textContent();

// An application data folder of the test's own, with the connector installed: the connector's
// mailbox and the orders are the test's alone.
function datos_con_conector(nombre) {
  const datos = path.join(entorno.tmp, nombre);
  fs.mkdirSync(path.join(datos, "com.quelmora.app", "conector-1.0"), { recursive: true });
  return datos;
}

// The connector panel: answers every new order in the mailbox while `activo`.
function panel_falso(buzon) {
  const p = { activo: true, respondidos: [] };
  const vuelta = setInterval(() => {
    if (!p.activo) return;
    try {
      const pedido = JSON.parse(fs.readFileSync(path.join(buzon, "pedido.json"), "utf8"));
      if (p.respondidos.includes(pedido.id)) return;
      p.respondidos.push(pedido.id);
      fs.writeFileSync(path.join(buzon, "respuesta.json"), JSON.stringify({ id: pedido.id, ok: true, secuencia: pedido.secuencia }));
    } catch {
      // no order yet
    }
  }, 100);
  p.parar = () => clearInterval(vuelta);
  return p;
}

// Each test has its own project, bridge and application data: they run side by side.
juntas("corte listo y envío", 3, () => {

test("corte listo y envío a Premiere con el motor real", { skip: omitir, timeout: 900000 }, async () => {
  const datos = datos_con_conector("datos-corte");
  const { url } = await banco(0, { XDG_DATA_HOME: datos });
  const dir = await proyecto_con_corte_fondo("boda-corte", 20, datos);
  const buzon = path.join(datos, "Quelmora", "conector");
  const contexto = await entorno.navegador.newContext({ viewport: { width: 1200, height: 900 } });
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [dir] });
  await page.waitForSelector('main[data-motor="listo"]');
  await abrir_revision(page, dir);
  assert.equal(await texto(page, ".corte-cab h2"), "Corte listo");
  // what the engine itself says of the cut
  const consulta = (...a) => execFileSync(ruvo(), a, { encoding: "utf8" }).split("\n").filter(Boolean).map((x) => JSON.parse(x)).find((e) => e.tipo === "resultado");
  const estado = consulta("estado", "--proyecto", dir);
  const planos = consulta("hoja", "--proyecto", dir).planos;
  const elegidos = planos.filter((p) => p.elegido).length, fuera = planos.length - elegidos;
  assert.ok(elegidos > 0 && fuera > 0, "the generated cut leaves something out");
  assert.equal(await texto(page, ".resumen"), `${estado.planos} planos · 0 min`);
  const grupos = Object.keys(estado.afuera);
  assert.equal(await page.locator(".grupos-afuera li").count(), grupos.length);
  if (grupos.length === 1) assert.match(await texto(page, ".grupos-afuera"), new RegExp(`${estado.afuera[grupos[0]]} · 100 %`));
  // the strip's legend: one swatch per camera of the cut, in the camera's colour
  const camarasTira = [...new Set((estado.tramos || []).map((x) => x.camara))];
  assert.ok(camarasTira.length > 0);
  assert.deepEqual(await page.locator("[data-leyenda] li[data-camara]").allTextContents(), camarasTira);
  assert.equal(await page.locator("[data-leyenda] li[data-discurso]").count(), estado.discursos_en?.length ? 1 : 0);
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector("[data-leyenda] .muestra")).backgroundColor),
    await page.evaluate(() => getComputedStyle(document.querySelector(".en-orden .tira i")).backgroundColor));
  // thumbnails arrive from the real job
  try {
    await page.waitForFunction((n) => document.querySelectorAll(".hoja-contactos img").length === n, planos.length, { timeout: 120000 });
  } catch (e) {
    // which side lost them: the engine's sheet now against the screen's
    const ahora = consulta("hoja", "--proyecto", dir).planos.filter((p) => p.miniatura).length;
    const pantalla = await page.evaluate(() => [".hoja-contactos .plano", ".hoja-contactos img"].map((s) => document.querySelectorAll(s).length));
    assert.fail(`${pantalla[1]} of ${pantalla[0]} tiles show a thumbnail; the engine has ${ahora} of ${planos.length}: ${e.message}`);
  }
  const tiles = async () => page.locator(".hoja-contactos .plano").count();
  assert.equal(await tiles(), planos.length);
  await page.click('[data-pestana="elegidos"]');
  assert.equal(await tiles(), elegidos);
  assert.deepEqual(await page.locator(".plano .orden").allTextContents(), Array.from({ length: elegidos }, (_, i) => String(i + 1)));
  await page.click(".grupos-afuera button >> nth=0");
  assert.equal(await page.getAttribute('[data-pestana="afuera"]', "aria-checked"), "true");
  assert.equal(await tiles(), planos.filter((p) => !p.elegido && p.grupo === grupos.sort((a, b) => estado.afuera[b] - estado.afuera[a])[0]).length);
  await page.click('[data-pestana="todos"]');
  await captura(page, "corte-listo-es");

  // A send Premiere imports: sent state, the one-time seal, the sent list and the notification.
  const panel = panel_falso(buzon);
  await page.evaluate((d) => localStorage.setItem("ruvo.tiempoMesa", JSON.stringify({ [d]: { s: 1200, mat: 7200 } })), dir);
  await page.click('[data-accion="exportar"]');
  await page.waitForSelector(".mesa #hoja.ver .caja");
  assert.equal(await texto(page, '[data-accion="enviar"]'), "Enviar 3 secuencias a Premiere Pro Ctrl+Enter");
  await captura(page, "exportar-es");
  await page.click('[data-accion="enviar"]');
  await page.waitForSelector(".enviado", { timeout: 60000 });
  assert.equal(await texto(page, ".enviado h2"), "Ya está en Premiere");
  assert.equal(await texto(page, ".enviado [data-ahorro]"), "Revisaste 2 h 0 min de material en 20 min de mesa: unas 2 h 30 min menos que verlo entero a mano.");
  const leer = () => page.evaluate(() => ({ sello: JSON.parse(localStorage.getItem("ruvo.sello") || "{}"), prefs: JSON.parse(localStorage.getItem("ruvo.prefs")) }));
  let l = await leer();
  assert.deepEqual(l.sello, { [dir]: "pendiente" });
  assert.deepEqual([l.prefs.enviados, l.prefs.reenviar], [[dir], []]);
  const registro = await (await fetch(new URL("registro", url.endsWith("/") ? url : url + "/"))).json().catch(() => null);
  if (registro) assert.ok(JSON.stringify(registro).includes("Tu corte ya está listo para editar"));
  panel.activo = false;
  panel.parar();

  // Again: the new-version note; a renamed camera folder opens the missing-files panel; put back,
  // the retry sends and, with nobody answering, the cut waits for Premiere.
  await page.evaluate(() => localStorage.setItem("ruvo.sello", JSON.stringify({})));
  await page.click('.enviado button:has-text("Volver al inicio")');
  await page.waitForSelector('[data-pantalla="inicio"]');
  await abrir_revision(page, dir);
  await page.click('[data-accion="exportar"]');
  await page.waitForSelector(".caja");
  assert.match(await texto(page, ".caja"), /Ya enviaste este corte/);
  const camara = path.join(path.dirname(dir), "CamA");
  fs.renameSync(camara, camara + "-fuera");
  await page.click('[data-accion="enviar"]');
  await page.waitForSelector('[data-panel="faltan"]');
  assert.equal(await texto(page, '[data-panel="faltan"] h2'), "Falta 1 clip del corte");
  await page.click('[data-accion="reintentar-disco"]');
  await page.waitForSelector('[data-panel="faltan"] [role="alert"]');
  fs.renameSync(camara + "-fuera", camara);
  await page.click('[data-accion="reintentar-disco"]');
  await page.waitForSelector('[data-caja="pendiente"]', { timeout: 60000 });
  assert.equal(await texto(page, '[data-caja="pendiente"] h3'), "Esperando a Premiere");
  l = await leer();
  assert.deepEqual(l.sello, {}, "the seal is written only on the first send");

  // Resolve is not installed here: the engine's text, nothing sent.
  await page.click('[data-destino="resolve"]');
  assert.equal(await page.evaluate(() => localStorage.getItem("ruvo.destino")), "resolve");
  await page.click('[data-accion="enviar"]');
  await page.waitForSelector('[data-caja="error"]', { timeout: 60000 });
  assert.equal(await texto(page, '[data-caja="error"] h3'), "No se pudo exportar");
  assert.equal(await texto(page, '[data-caja="error"] p'), "DaVinci Resolve no está instalado en esta computadora. Tu corte sigue intacto en Quelmora.");
  await page.click('[data-destino="premiere"]');

  // Without timeline.xml the engine refuses: no retry, the cut is prepared again instead; the
  // project then moves from the sent list to the re-send one.
  fs.renameSync(path.join(dir, "timeline.xml"), path.join(dir, "timeline.xml.fuera"));
  await page.click('[data-accion="enviar"]');
  await page.waitForSelector('[data-caja="error"]', { timeout: 60000 });
  assert.equal(await texto(page, '[data-caja="error"] h3'), "No se pudo exportar");
  const botones = await page.locator('[data-caja="error"] button').allTextContents();
  assert.deepEqual(botones, ["Preparar tu corte", "Informar este problema"]);
  fs.renameSync(path.join(dir, "timeline.xml.fuera"), path.join(dir, "timeline.xml"));
  await page.click('[data-caja="error"] button >> nth=0');
  await esperar(async () => (await leer()).prefs.reenviar?.includes(dir));
  l = await leer();
  assert.deepEqual([l.prefs.enviados, l.prefs.reenviar], [[], [dir]]);
  await esperar(async () => !(await page.evaluate((d) => { const r = window.quelmora.seguimiento.job_table.get(d); return r && !r.fin; }, dir)));

  // English.
  await page.evaluate(() => { const p = JSON.parse(localStorage.getItem("ruvo.prefs")); localStorage.setItem("ruvo.prefs", JSON.stringify({ ...p, idioma: "en" })); });
  await page.reload();
  await abrir_revision(page, dir);
  assert.equal(await texto(page, ".corte-cab h2"), "Cut ready");
  await page.waitForFunction((n) => document.querySelectorAll(".hoja-contactos img").length === n, planos.length);
  await captura(page, "corte-listo-en");
  await page.click('[data-accion="exportar"]');
  await page.waitForSelector(".caja");
  assert.match(await texto(page, ".caja"), /You already sent this cut/);
  await captura(page, "exportar-en");
  assert.deepEqual(errores, []);
  await contexto.close();
});

test("envío a DaVinci Resolve instalado: el pedido queda escrito, la guía abierta y Resolve se abre", { skip: omitir, timeout: 900000 }, async () => {
  const bin = path.join(entorno.tmp, "bin-resolve");
  const app = path.join(entorno.tmp, "Resolve.app");
  fs.mkdirSync(bin, { recursive: true });
  fs.mkdirSync(app, { recursive: true });
  fs.writeFileSync(path.join(bin, "xdg-open"), '#!/bin/sh\nprintf "%s\\n" "$@" > "$(dirname "$0")/abierto"\n', { mode: 0o755 });
  const datos = datos_con_conector("datos-resolve");
  const { url } = await banco(0, { XDG_DATA_HOME: datos, RUVO_RESOLVE_APP: app, RUVO_RESOLVE_ABIERTO: "0", PATH: `${bin}:${process.env.PATH}` });
  const dir = await proyecto_con_corte_fondo("boda-resolve", 20, datos);
  const contexto = await entorno.navegador.newContext({ viewport: { width: 1200, height: 900 } });
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [dir] });
  await page.evaluate(() => localStorage.setItem("ruvo.destino", "studio"));
  await abrir_revision(page, dir);
  await page.click('[data-accion="exportar"]');
  await page.waitForSelector('[data-destino="resolve"][aria-checked="true"]');
  await page.click('[data-accion="enviar"]');
  await page.waitForSelector('[data-caja="pendiente"]', { timeout: 60000 });
  assert.equal(await texto(page, '[data-caja="pendiente"] h3'), "Falta un clic en DaVinci Resolve");
  await page.waitForSelector("[data-guia] ol li");
  assert.equal(await page.locator("[data-guia] ol li").count(), 4);
  const pedidos = path.join(datos, "Quelmora", "resolve");
  assert.ok(fs.existsSync(pedidos) && fs.readdirSync(pedidos).length > 0, "the order is written");
  await page.click('[data-caja="pendiente"] button:has-text("Abrir DaVinci Resolve")');
  await esperar(() => fs.existsSync(path.join(bin, "abierto")), 30000);
  assert.equal(fs.readFileSync(path.join(bin, "abierto"), "utf8"), `${app}\n`);
  assert.deepEqual(errores, []);
  await contexto.close();
});

test("solo lo sumado: se manda una vez y después no hay nada nuevo", { skip: omitir, timeout: 900000 }, async () => {
  const datos = datos_con_conector("datos-sumados");
  const { url } = await banco(0, { XDG_DATA_HOME: datos });
  const dir = await proyecto_con_corte_fondo("boda-sumados", 20, datos);
  const motor = (...a) => fondo.motor(a, { env: { ...process.env, XDG_DATA_HOME: datos } });
  // Sent once; then a fragment pinned by hand and the cut built again.
  await motor("enviar", "--proyecto", dir, "--editor", "premiere", "--espera", "0");
  await motor("rescatar", "--proyecto", dir, "--video", path.join(path.dirname(dir), "CamA", "C0001.mp4"), "--inicio", "1", "--fin", "3");
  await motor("armar", "--proyecto", dir);
  const contexto = await entorno.navegador.newContext({ viewport: { width: 1200, height: 900 } });
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [dir], enviados: [dir] });
  await abrir_revision(page, dir);
  await page.click('[data-accion="exportar"]');
  await page.waitForSelector('[data-accion="sumados"]');
  assert.equal(await texto(page, '[data-accion="sumados"]'), "Solo lo que sumaste (1)");
  await page.click('[data-accion="sumados"]');
  await page.waitForSelector('[data-caja="pendiente"]', { timeout: 60000 });
  // Asked again, the engine has nothing new: no box; while the state read before still counts the
  // pin the line asks to update the cut, and once the state is read again it says nothing is new.
  await page.click('[data-accion="sumados"]');
  const linea = (t) => page.waitForFunction((t) => document.querySelector("[data-linea]")?.textContent === t, t, { timeout: 60000 });
  await linea("Actualiza el corte antes de mandarlo.");
  await page.evaluate((d) => window.quelmora.seguimiento.refresh_project_state(d), dir);
  await page.waitForSelector('[data-accion="sumados"]', { state: "detached" });
  await linea("No hay fragmentos nuevos para mandar.");
  assert.equal(await page.$("[data-caja]"), null);
  assert.deepEqual(errores, []);
  await contexto.close();
});
});
