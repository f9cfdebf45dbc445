// The export sheet over a loaded table in Debian's Chromium against quelmora-banco and the real
// engine: the table's sequences, and a change that never reached the engine settled again from
// the sheet through the table's own write queue, and a speech left unanswered; after a slider's
// step, the sequence names it shows are those of the XML it sends, from its first paint on.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { omitir, entorno, config, banco, banco_comun, abrir, esperar, grabar_consultas, modelo, entrarMesa, ruvo, clip, fondo, CAMARAS_REALES } from "./banco.mjs";
import { proyecto_con_corte } from "./corte_comun.mjs";

const texto = (page, sel) => page.locator(sel).first().textContent();

test("hoja de exportar con la mesa: un cambio sin asentar se reintenta desde la hoja", { skip: omitir, timeout: 900000 }, async () => {
  const { url } = await banco_comun();
  const dir = proyecto_con_corte("boda-asiento", 20);
  const contexto = await entorno.navegador.newContext({ viewport: { width: 1200, height: 900 } });
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [dir], guiaMesa: true });
  const consultas = await grabar_consultas(page);
  await entrarMesa(page, dir);
  if (await page.locator(".m-guia").count()) await page.keyboard.press("Escape");
  // the last adjustment did not reach the engine
  await modelo(page, dir, "m.ui.sinAsentar = true; m.ui.retenido = false;");
  await page.keyboard.press("Control+3");
  await page.waitForSelector('[data-pantalla="revision"]');
  await page.click('[data-accion="exportar"]');
  await page.waitForSelector(".mesa #hoja.ver .caja");
  assert.deepEqual(await page.locator("[data-secuencia]").evaluateAll((l) => l.map((b) => [b.dataset.secuencia, b.getAttribute("aria-checked")])),
    [["completa", "true"], ["seleccionados", "true"], ["rechazados", "true"]]);
  assert.equal(await texto(page, '[data-alerta="sinAsentar"] p'),
    "El último ajuste no llegó al motor. Se exporta el corte que el motor tiene, que puede diferir de lo que ves en la mesa.");
  const antes = consultas.length;
  await page.click('[data-accion="reintentar-asiento"]');
  await page.waitForSelector("[data-alerta]", { state: "detached", timeout: 120000 });
  assert.ok(consultas.slice(antes).some((c) => c.args[0] === "armar" && c.args.includes("--rapido")), "the retry settles through the queue");
  assert.equal(await modelo(page, dir, "return [m.ui.sinAsentar, m.ui.retenido].join();"), "false,false");
  // settled, the send goes out
  await page.click('[data-accion="enviar"]');
  await esperar(async () => consultas.slice(antes).some((c) => c.args[0] === "enviar"), 60000);
  assert.deepEqual(errores, []);
  await contexto.close();
});

// Three clips with speech candidates from the engine's own file; two answered, one left.
function con_discurso_pendiente(nombre) {
  const dir = path.join(entorno.tmp, nombre);
  const videos = ["a", "b", "c"].map((n) => path.join(dir, "CamA", `${n}.mp4`));
  for (const v of videos) clip(v, 4);
  const p = path.join(dir, "p");
  const motor = (...a) => execFileSync(ruvo(), a, { stdio: "ignore" });
  motor("crear", "--proyecto", p, "--nombre", nombre, "--camara", `A=${path.join(dir, "CamA")}`, "--sin-transcribir");
  motor("analizar", "--proyecto", p);
  const candidatos = videos.map((v, i) => ({ video_file: v, file_name: path.basename(v), speech_duration: 4, strong: true, transcript_excerpt: `parte ${i}` }));
  fs.writeFileSync(path.join(p, "speech_candidates.json"), JSON.stringify({ candidates: candidatos }));
  motor("decidir-discursos", "--proyecto", p, "--decisiones", JSON.stringify({ [videos[0]]: true, [videos[1]]: false }));
  motor("armar", "--proyecto", p);
  return p;
}

test("hoja de exportar con un discurso sin revisar: exportar así o revisarlo ahora", { skip: omitir, timeout: 900000 }, async () => {
  const { url } = await banco_comun();
  const dir = con_discurso_pendiente("boda-discurso");
  const contexto = await entorno.navegador.newContext({ viewport: { width: 1200, height: 900 } });
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [dir], guiaMesa: true });
  await page.waitForSelector('main[data-motor="listo"]');
  await page.click(`.proyecto[data-dir="${dir}"]`);
  await esperar(() => page.evaluate((d) => Boolean(window.quelmora.tablas.de(d)), dir), 120000);
  const alExportar = async () => {
    await page.keyboard.press("Control+3");
    await page.waitForSelector('[data-pantalla="revision"]');
    await page.click('[data-accion="exportar"]');
    await page.waitForSelector('[data-panel="pendientes"]');
  };
  await alExportar();
  assert.equal(await modelo(page, dir, "return m.datos.discursos.filter((d) => d.estado === 'sugerido' || d.estado === 'dudoso').length;"), 1);
  assert.equal(await page.locator('[data-panel="pendientes"] h2').textContent(), "Queda 1 posible discurso sin revisar");
  assert.equal(await page.evaluate(() => document.activeElement?.dataset.accion), "revisar-ahora");
  await page.click('[data-accion="exportar-asi"]');
  await page.waitForSelector('[data-accion="enviar"]');
  assert.equal(await page.locator('[data-panel="pendientes"]').count(), 0);
  // opened again the panel is back; "Revisar ahora" opens the table's speeches and closes the sheet
  await page.click(".pie-hoja button:has-text('Cancelar')");
  await alExportar();
  await page.click('[data-accion="revisar-ahora"]');
  await page.waitForSelector("#hoja", { state: "detached" });
  assert.equal(await modelo(page, dir, "return m.discursosAbierto;"), true);
  assert.deepEqual(errores, []);
  await contexto.close();
});

// With its originals at hand, and with them gone (the engine then files no left-out fragment).
for (const { caso, sin_originales } of [{ caso: "con el material", sin_originales: false }, { caso: "sin los originales", sin_originales: true }]) {
  test(`el botón de la hoja cuenta las secuencias que el motor escribe para las elegidas, ${caso}`, { skip: omitir, timeout: 600000 }, async () => {
    const { url } = await banco_comun();
    const dir = await fondo.armarConNombres(`cuenta-secuencias-${sin_originales ? "sin" : "con"}`, "Cuenta");
    if (sin_originales) for (const c of CAMARAS_REALES) fs.renameSync(path.join(path.dirname(dir), c), path.join(path.dirname(dir), `${c} (movida)`));
    const contexto = await entorno.navegador.newContext({ viewport: { width: 1200, height: 900 } });
    const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [dir], guiaMesa: true });
    await entrarMesa(page, dir);
    await page.click(".m-derecha button:has-text('Exportar')");
    await page.waitForSelector("#hoja [data-secuencia]");
    if (await page.getAttribute('[data-secuencia="rechazados"]', "aria-checked") !== "true") await page.click('[data-secuencia="rechazados"]');
    const ids = await page.$$eval('[data-secuencia][aria-checked="true"]', (l) => l.map((b) => b.dataset.secuencia));
    assert.ok(ids.includes("rechazados"), JSON.stringify(ids));
    // The engine's own send of those views, to a mailbox of the test's own.
    const buzon = path.join(entorno.tmp, `buzon-cuenta-${sin_originales ? "sin" : "con"}`);
    const salida = execFileSync(ruvo(), ["enviar", "--proyecto", dir, "--editor", "premiere", "--secuencias", ids.join(","), "--espera", "0"],
      { encoding: "utf8", env: { ...process.env, RUVO_CONECTOR_DIR: buzon } });
    const escritas = salida.split("\n").filter(Boolean).map((l) => JSON.parse(l)).find((e) => e.tipo === "resultado").secuencias;
    assert.equal(escritas.some((n) => n.startsWith("Sin usar ")), !sin_originales, JSON.stringify(escritas));
    assert.match(await page.textContent('[data-accion="enviar"]'), new RegExp(`^Enviar ${escritas.length} secuencias? a `), JSON.stringify(escritas));
    if (sin_originales) assert.equal(await page.locator('[data-secuencia="rechazados"] [data-con]').count(), 0);
    else assert.match(await page.textContent('[data-secuencia="rechazados"] [data-con="sin_usar"]'), /«Sin usar \d\d»$/);
    assert.deepEqual(errores, []);
    await contexto.close();
  });
}

test("la hoja nombra las secuencias con el número que llevan al editor", { skip: omitir, timeout: 600000 }, async () => {
  const { url } = await banco_comun();
  const dir = proyecto_con_corte("boda-corridas", 6);
  // Two more builds: the sequences of the cut are now of the third run.
  for (let k = 0; k < 2; k++) execFileSync(ruvo(), ["armar", "--proyecto", dir], { stdio: "ignore" });
  const xml = fs.readFileSync(path.join(dir, "timeline.xml"), "utf8");
  const numero = /<name>Seleccionados (\d+)<\/name>/.exec(xml)?.[1];
  assert.equal(numero, "03");
  const contexto = await entorno.navegador.newContext({ viewport: { width: 1200, height: 900 } });
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [dir], guiaMesa: true });
  await entrarMesa(page, dir);
  await page.keyboard.press("Control+3");
  await page.waitForSelector('[data-pantalla="revision"]');
  await page.click('[data-accion="exportar"]');
  await page.waitForSelector(".mesa #hoja.ver .caja [data-secuencia]");
  const nombres = await page.locator("[data-secuencia] b").allTextContents();
  assert.ok(nombres.includes(`Seleccionados ${numero}`), JSON.stringify(nombres));
  assert.ok(nombres.every((n) => n.endsWith(` ${numero}`)), JSON.stringify(nombres));
  assert.deepEqual(errores, []);
  await contexto.close();
});

// The names the sheet says its chosen rows send: a row's own name, and the unused footage's
// sequence beside it ("y «Sin usar 02»") or in its place ("va como «Sin usar 02»").
const nombres_de_la_hoja = (page) => page.$$eval('[data-secuencia][aria-checked="true"]', (filas) => filas.flatMap((f) => {
  const propio = f.querySelector("b").textContent;
  const con = f.querySelector('[data-con="sin_usar"]')?.textContent;
  if (!con) return [propio];
  const otro = /«([^»]+)»/.exec(con)[1];
  return con.startsWith("va como") ? [otro] : [propio, otro];
}));

// The sequence names of an XML document, in document order: each <sequence>'s own <name>.
const secuencias_del_xml = (xml) => [...xml.matchAll(/<sequence\b[^>]*>\s*(?:<uuid>[^<]*<\/uuid>\s*)?<name>([^<]*)<\/name>/g)].map((x) => x[1]);

// One step of a slider, then the sheet from the table's button: once the table has settled it, or
// sent at once, while the step still waits out the table's delay.
for (const { caso, enseguida } of [{ caso: "ya asentado", enseguida: false }, { caso: "enviado enseguida", enseguida: true }]) {
  test(`tras un paso del deslizador la hoja nombra las secuencias que manda, ${caso}`, { skip: omitir, timeout: 900000 }, async () => {
    const datos = path.join(entorno.tmp, `datos-paso-${enseguida}`);
    const { url } = await banco(0, { XDG_DATA_HOME: datos });
    const dir = await fondo.armarConNombres(`paso-nombres-${enseguida}`, "Paso");
    const contexto = await entorno.navegador.newContext({ viewport: { width: 1200, height: 900 } });
    const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [dir], guiaMesa: true });
    const consultas = await grabar_consultas(page);
    await entrarMesa(page, dir);
    if (await page.locator(".m-guia").count()) await page.keyboard.press("Escape");
    const n = consultas.length;
    await page.focus("#r-mov");
    await page.keyboard.press("ArrowRight");
    let antes = null;
    if (!enseguida) {
      await esperar(async () => consultas.slice(n).some((c) => c.args[0] === "armar"), 60000);
      await esperar(() => page.evaluate((d) => !window.quelmora.tablas.de(d).cola.pendiente(), dir), 60000);
    }
    await page.click("#enviar");
    await page.waitForSelector(".mesa #hoja.ver .caja [data-secuencia]");
    if (enseguida) await page.keyboard.press("Control+Enter");
    else {
      antes = await nombres_de_la_hoja(page);
      await page.click('[data-accion="enviar"]');
    }
    await page.waitForSelector('[data-caja="pendiente"]', { timeout: 120000 });
    const pedido = JSON.parse(fs.readFileSync(path.join(datos, "Quelmora", "conector", "pedido.json"), "utf8"));
    const enviadas = secuencias_del_xml(fs.readFileSync(pedido.xml, "utf8")).filter((s) => / \d{2,}$/.test(s)).sort();
    // what the sheet shows beside its status once the send is made, and before it
    const nombres = await nombres_de_la_hoja(page);
    assert.deepEqual([...nombres].sort(), enviadas, JSON.stringify({ nombres, enviadas }));
    if (antes) assert.deepEqual(antes, nombres);
    assert.ok(nombres.includes(pedido.secuencia), JSON.stringify({ nombres, abre: pedido.secuencia }));
    // the step went out with the send
    const armar = consultas.findIndex((c, i) => i >= n && c.args[0] === "armar");
    const enviar = consultas.findIndex((c) => c.args[0] === "enviar");
    assert.ok(armar >= 0 && armar < enviar, JSON.stringify(consultas.slice(n).map((c) => c.args[0])));
    assert.deepEqual(errores, []);
    await contexto.close();
  });
}

// Each sequence of an XML document: its name and its length in seconds.
const largos_del_xml = (xml) => new Map([...xml.matchAll(
  /<sequence\b[^>]*>\s*(?:<uuid>[^<]*<\/uuid>\s*)?<name>([^<]*)<\/name>\s*<duration>(\d+)<\/duration>\s*<rate><timebase>(\d+)<\/timebase><ntsc>(\w+)<\/ntsc>/g)]
  .map(([, nombre, cuadros, base, ntsc]) => [nombre, Number(cuadros) / (Number(base) * (ntsc === "TRUE" ? 1000 / 1001 : 1))]));

// Every state of the sheet's chosen rows the page could paint, from the sheet's first one on: a
// mutation observer runs after each change of the page and before the next paint.
const grabar_filas = (page) => page.evaluate(() => {
  window.filasVistas = [];
  const leer = () => {
    const filas = [...document.querySelectorAll('#hoja [data-secuencia][aria-checked="true"]')].map((f) => ({
      id: f.dataset.secuencia,
      esperando: f.hasAttribute("data-esperando"),
      nombre: f.querySelector("b")?.textContent ?? "",
      largo: f.querySelector("b + .segundo")?.textContent ?? "",
      con: f.querySelector('[data-con="sin_usar"]')?.textContent ?? null,
    }));
    const j = JSON.stringify(filas);
    if (filas.length && window.filasVistas.at(-1) !== j) window.filasVistas.push(j);
  };
  new MutationObserver(leer).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
});

// One step of a slider and the sheet opened at once, within the table's settle: from its first
// paint the sheet names no run but the one its send uses, with the lengths the XML gets, or it
// says that it waits for the change (the bare view names, no length).
test("tras un paso del deslizador la hoja abierta enseguida nunca nombra otra corrida que la que manda", { skip: omitir, timeout: 900000 }, async () => {
  const datos = path.join(entorno.tmp, "datos-paso-abierta");
  const { url } = await banco(0, { XDG_DATA_HOME: datos });
  const dir = await fondo.armarConNombres("paso-abierta", "Paso");
  const contexto = await entorno.navegador.newContext({ viewport: { width: 1200, height: 900 } });
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [dir], guiaMesa: true });
  const consultas = await grabar_consultas(page);
  await entrarMesa(page, dir);
  if (await page.locator(".m-guia").count()) await page.keyboard.press("Escape");
  await grabar_filas(page);
  const n = consultas.length;
  await page.focus("#r-mov");
  await page.keyboard.press("ArrowRight");
  await page.click("#enviar");
  await page.waitForSelector(".mesa #hoja.ver .caja [data-secuencia]");
  await page.screenshot({ path: path.join(config.capturas, "exportar-abierta-enseguida.png") });
  await page.waitForSelector("#hoja [data-secuencia]:not([data-esperando])", { timeout: 120000 });
  await page.screenshot({ path: path.join(config.capturas, "exportar-abierta-asentada.png") });
  await page.click('[data-accion="enviar"]');
  await page.waitForSelector('[data-caja="pendiente"]', { timeout: 120000 });
  const pedido = JSON.parse(fs.readFileSync(path.join(datos, "Quelmora", "conector", "pedido.json"), "utf8"));
  const xml = fs.readFileSync(pedido.xml, "utf8");
  const enviadas = secuencias_del_xml(xml).filter((s) => / \d{2,}$/.test(s)).sort();
  const largos = largos_del_xml(xml);
  const vistas = await page.evaluate(() => window.filasVistas.map((j) => JSON.parse(j)));
  assert.ok(vistas.length > 0 && vistas.some((filas) => !filas[0].esperando), JSON.stringify(vistas));
  for (const filas of vistas) {
    const todo = JSON.stringify({ filas, enviadas, largos: [...largos] });
    if (filas.some((f) => f.esperando)) {
      // waiting: no run named, no length, nothing said of the unused footage's sequence
      assert.ok(filas.every((f) => f.esperando && !/\d/.test(f.nombre) && !f.largo && f.con === null), todo);
      continue;
    }
    const nombres = filas.flatMap((f) => {
      if (!f.con) return [f.nombre];
      const otro = /«([^»]+)»/.exec(f.con)[1];
      return f.con.startsWith("va como") ? [otro] : [f.nombre, otro];
    });
    assert.deepEqual([...nombres].sort(), enviadas, todo);
    // a row's length is that of its sequence in the XML, to the second the sheet shows
    for (const f of filas.filter((x) => largos.has(x.nombre))) {
      const [m, s] = f.largo.split(":").map(Number);
      assert.ok(Math.abs(m * 60 + s - largos.get(f.nombre)) <= 1, `${f.nombre} ${f.largo}: ${todo}`);
    }
  }
  // the step went out with the send
  const armar = consultas.findIndex((c, i) => i >= n && c.args[0] === "armar");
  const enviar = consultas.findIndex((c) => c.args[0] === "enviar");
  assert.ok(armar >= 0 && armar < enviar, JSON.stringify(consultas.slice(n).map((c) => c.args[0])));
  assert.deepEqual(errores, []);
  await contexto.close();
});
