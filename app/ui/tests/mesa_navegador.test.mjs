// The table screen in Debian's Chromium against quelmora-banco and the real engine, on a project of
// two cameras made and built by the engine from generated clips: the controls recalculate at once
// and settle with the engine, the pins, file names shown as text, panels and screenshots.
import { it as test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { juntas, config, omitir, entorno, banco_comun, esperar, abrir, ruvo, fondo, grabar_consultas, modelo, entrarMesa } from "./banco.mjs";

const captura = (page, nombre) => page.screenshot({ path: path.join(config.capturas, `${nombre}.png`) });
const texto = (page, sel) => page.locator(sel).first().textContent();
const RARO = "<img src=x onerror=window.pwned=1>.mp4";

const clip = (ruta, fuente, tono) => fondo.clipSonoro(ruta, fuente, tono);

async function armado(nombre) {
  const dir = path.join(entorno.tmp, nombre);
  await clip(path.join(dir, "cam", "a.mp4"), "testsrc", 440);
  await clip(path.join(dir, "cam", "b.mp4"), "mandelbrot", 330);
  // A minute of the second camera: 40 s of it no other camera shows, so it gives shots of its own.
  await fondo.clipSonoro(path.join(dir, "cam2", "c.mp4"), "testsrc2", 550, 60);
  await clip(path.join(dir, "cam2", RARO), "life", 220);
  return fondo.armarDosCamaras(dir, "Boda");
}


// A slider move changes the count at once; 700 ms after the release the controls and a quick
// rebuild reach the engine, and the next revision is read. (One fragment per video: the looser
// movement lets nothing in here, the shots it could bring show moments the cut already shows.)
async function controles_al_instante(page, dir, consultas) {
  const antes = Number(await texto(page, "#conteo"));
  const rev = await modelo(page, dir, "return m.datos.rev;");
  consultas.length = 0;
  await page.focus("#r-frag");
  await page.keyboard.down("Home");
  // The count changes while the key is still held: before any engine write.
  const { n: cambiado, escritas } = await esperar(async () => {
    const n = Number(await texto(page, "#conteo"));
    return n !== antes ? { n, escritas: consultas.filter((c) => ["ajustes", "armar"].includes(c.args[0])).length } : null;
  }, 60000);
  assert.notEqual(cambiado, antes);
  assert.equal(escritas, 0, "the count changed before any engine write");
  const suelto = Date.now();
  await page.keyboard.up("Home");
  // The table's read after the rebuild; the background media job may bring revisions of its own
  // meanwhile, whose reads come in between.
  await esperar(async () => {
    const k = consultas.findIndex((c) => c.args[0] === "armar");
    return k >= 0 && consultas.slice(k + 1).some((c) => c.args[0] === "mesa");
  }, 60000);
  const [ajustes, rapido] = [consultas.findIndex((c) => c.args[0] === "ajustes"), consultas.findIndex((c) => c.args[0] === "armar")];
  assert.ok(ajustes >= 0 && rapido > ajustes, JSON.stringify(consultas.map((c) => c.args)));
  assert.ok(consultas[ajustes].t - suelto >= 600, `${consultas[ajustes].t - suelto} ms`);
  assert.deepEqual(consultas[ajustes].args.slice(0, 15), ["ajustes", "--proyecto", dir, "--mov", "0.5", "--foc", "0.5",
    "--luz", "0.5", "--exi", "0.5", "--dur", "0.5", "--frag", "0"]);
  assert.deepEqual(consultas[rapido].args, ["armar", "--proyecto", dir, "--rapido"]);
  // The revision taken is the engine's rebuild with the moved control, and the figures follow it.
  await esperar(() => modelo(page, dir, `return m.datos.rev > ${rev} && m.datos.ajustes.frag === 0 && m.aj.frag === 0;`), 60000);
  await esperar(async () => Number(await texto(page, "#conteo")) === (await modelo(page, dir, "return m.dec.conteo;")), 10000);
  // The length histogram counts what the quality controls let in, one bar per interval.
  const barras = await page.$$eval(".m-histo .m-barra", (bs) => bs.map((b) => [Number(b.dataset.cuenta), b.dataset.tip]));
  assert.equal(barras.length, 12);
  assert.equal(barras.reduce((s, [c]) => s + c, 0), await modelo(page, dir, "return m.largosUtiles().filter((l) => l >= 1.98).length;"));
  const llena = barras.find(([c]) => c > 0);
  assert.match(llena?.[1] ?? "", /^Duración de los planos\|(1 plano|\d+ planos) de \d+ (a \d+ s|s o más)/);
}

// Pins from the viewer: a clip with chosen fragments selected, removed, released and added again.
async function fijar_desde_el_visor(page, dir, consultas) {
  const a = await modelo(page, dir, "return m.datos.planos.find((p) => m.dec.el[p.id]).a;");
  await page.click(`.fila-clip[data-clip="${a}"]`);
  consultas.length = 0;
  const fijos = () => modelo(page, dir, "return [...m.manual.values()];");
  await page.click("#accQuitar");
  assert.ok((await fijos()).length > 0 && (await fijos()).every((v) => v === false));
  await esperar(async () => consultas.some((c) => c.args[0] === "fijar"), 30000);
  const cambios = JSON.parse(consultas.find((c) => c.args[0] === "fijar").args.at(-1));
  assert.ok(cambios.length > 0 && cambios.every((x) => x.estado === "fuera"), JSON.stringify(cambios));
  await page.click("#accRestablecer");
  assert.deepEqual(await fijos(), []);
  const b = await modelo(page, dir, "return m.datos.planos.find((p) => !m.dec.el[p.id] && m.visible(p)).a;");
  await page.click(`.fila-clip[data-clip="${b}"]`);
  await page.click("#accSumar");
  assert.ok((await fijos()).length > 0 && (await fijos()).every((v) => v === true));
  await esperar(async () => consultas.filter((c) => c.args[0] === "fijar").length >= 3, 30000);
  const ultimo = JSON.parse(consultas.filter((c) => c.args[0] === "fijar").at(-1).args.at(-1));
  assert.ok(ultimo.every((x) => x.estado === "dentro"));
}

// Clocks in real time: a typed shift goes to the engine, the clock camera's field is read-only,
// and a 2 px drag only focuses. Answers the clock camera.
async function relojes_en_vivo(page, dir, consultas) {
  await page.click('#tabs [data-vista="hora"]');
  await page.click("#relojBtn");
  await page.waitForSelector("#relojes");
  const hora = await modelo(page, dir, "return m.datos.camara_hora;");
  const otra = 1 - hora;
  assert.equal(await page.locator(`#relojes [data-camara="${hora}"] input`).getAttribute("readonly"), "");
  const campo = page.locator(`#relojes [data-camara="${otra}"] input`);
  const caja = await campo.boundingBox();
  await page.mouse.move(caja.x + 20, caja.y + caja.height / 2);
  await page.mouse.down();
  await page.mouse.move(caja.x + 22, caja.y + caja.height / 2);
  await page.mouse.up();
  assert.equal(await campo.evaluate((el) => document.activeElement === el), true);
  assert.equal(await modelo(page, dir, `return m.ajusteCam[${otra}];`), 0);
  await captura(page, "mesa-relojes-es");
  consultas.length = 0;
  await campo.fill("−1:08,52");
  await campo.press("Enter");
  const esperado = await modelo(page, dir, `return Math.round((m.baseCam[${otra}] - 68.52 - m.baseCam[${hora}]) * 10000) / 10000;`);
  await esperar(async () => consultas.some((c) => c.args[0] === "reloj"), 30000);
  assert.deepEqual(consultas.find((c) => c.args[0] === "reloj").args, ["reloj", "--proyecto", dir, "--camara", String(otra), "--corr", String(esperado)]);
  // The panel lies over the sequence strip: it is closed before another sequence is chosen.
  await page.click("#relojesCerrar");
  await page.click('#tabs [data-vista="completa"]');
  return hora;
}

// A value the engine refuses ("ajustes_invalidos": movement goes from 0 to 1) is taken back in
// the table once the engine says so; so is a shift of the clock camera itself ("camara_de_hora").
async function rechazos_del_motor(page, dir, consultas, hora) {
  const guardados = await modelo(page, dir, "return m.datos.ajustes.mov;");
  consultas.length = 0;
  await page.evaluate((d) => {
    const t = window.quelmora.tablas.de(d);
    t.modelo.aj = { ...t.modelo.aj, mov: 7 };
    t.cola.ajustes(t.modelo.aj);
  }, dir);
  await esperar(async () => (await modelo(page, dir, "return m.aj.mov;")) === guardados, 60000).catch(() => {});
  assert.equal(await modelo(page, dir, "return m.aj.mov;"), guardados);
  // A settle of the steps before may still send the earlier controls first.
  assert.ok(consultas.some((c) => c.args[0] === "ajustes" && c.args[3] === "--mov" && c.args[4] === "7"),
    JSON.stringify(consultas.map((c) => c.args)));
  assert.match(await texto(page, ".m-toast"), /^Ese cambio no se aplicó\. \S/);
  // So is a shift of the clock camera itself ("camara_de_hora").
  const ajusteHora = await modelo(page, dir, `return m.ajusteCam[${hora}];`);
  await page.evaluate(([d, c]) => {
    const t = window.quelmora.tablas.de(d);
    t.modelo.ajusteCam[c] += 5;
    t.cola.reloj(c, 5);
  }, [dir, hora]);
  await esperar(async () => (await modelo(page, dir, `return m.ajusteCam[${hora}];`)) === ajusteHora, 60000).catch(() => {});
  assert.equal(await modelo(page, dir, `return m.ajusteCam[${hora}];`), ajusteHora);
  assert.ok(consultas.some((c) => c.args[0] === "reloj" && c.args[4] === String(hora)), JSON.stringify(consultas.map((c) => c.args)));
}

// Each test has its own project and page on the file's one bridge: they run side by side.
juntas("la mesa", 3, () => {

test("la mesa: controles al instante, asiento con el motor, fijar y paneles", { skip: omitir, timeout: 900000 }, async () => {
  const { url } = await banco_comun();
  const dir = await armado("mesa");
  const contexto = await entorno.navegador.newContext({ viewport: { width: 1400, height: 900 } });
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [dir] });
  const consultas = await grabar_consultas(page);
  await page.waitForSelector('main[data-motor="listo"]');
  await page.click(`.proyecto[data-dir="${dir}"]`);
  await page.waitForSelector('[data-pantalla="mesa"]', { timeout: 60000 });

  // The tour starts by itself the first time; its first step is centred with no hole.
  await page.waitForSelector('.m-guia[data-paso="intro"]');
  assert.equal(await texto(page, ".m-globo h3"), "Tu mesa de trabajo");
  await captura(page, "mesa-guia-es");
  await page.keyboard.press("ArrowLeft");
  assert.equal(await texto(page, ".m-globo small"), "Paso 1 de 10");
  await page.keyboard.press("Escape");
  await page.waitForSelector(".m-guia", { state: "detached" });
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem("ruvo.prefs")).guiaMesa), true);

  // The pill of a finished table, and a file name shown as its name.
  assert.match(await texto(page, "#pildora"), /^Listo · 4 clips · 2 min de material/);
  assert.equal(await page.locator(".fila-clip .m-nombre b", { hasText: RARO }).count(), 1);
  assert.equal(await page.evaluate(() => window.pwned), undefined);
  await captura(page, "mesa-es");

  await controles_al_instante(page, dir, consultas);

  await fijar_desde_el_visor(page, dir, consultas);

  // The review list names each notice with its text.
  await page.click("#revisarBtn");
  await page.waitForSelector("#revisarPanel .m-aviso");
  const avisos = await modelo(page, dir, "return m.datos.revisar.map((a) => a.c);");
  assert.deepEqual(await page.$$eval("#revisarPanel .m-aviso", (l) => l.map((x) => x.dataset.codigo)), avisos);
  await captura(page, "mesa-revisar-es");
  await page.click("#revisarBtn");

  const hora = await relojes_en_vivo(page, dir, consultas);

  await rechazos_del_motor(page, dir, consultas, hora);

  // The search panel over a project without transcript, and English.
  await page.click("#buscarBtn");
  await page.waitForSelector("#buscarPanel");
  await captura(page, "mesa-buscar-es");
  await page.keyboard.press("Escape");
  await page.evaluate(() => {
    const p = JSON.parse(localStorage.getItem("ruvo.prefs"));
    localStorage.setItem("ruvo.prefs", JSON.stringify({ ...p, idioma: "en" }));
  });
  await page.reload();
  await page.waitForSelector('main[data-motor="listo"]');
  await page.click(`.proyecto[data-dir="${dir}"]`);
  await page.waitForSelector('[data-pantalla="mesa"]', { timeout: 60000 });
  assert.match(await texto(page, "#pildora"), /^Done · 4 clips/);
  await captura(page, "mesa-en");
  // The shortcuts overlay: ? opens it, keys go no further while it shows, ? closes it.
  await page.locator("#tl").click();
  await page.keyboard.press("?");
  await page.waitForSelector("#atajos");
  assert.match(await texto(page, "#atajos"), /Fit to the window/);
  await page.keyboard.press("d");
  assert.equal(await modelo(page, dir, "return m.discursosAbierto;"), false);
  await captura(page, "mesa-atajos-en");
  await page.keyboard.press("?");
  await page.waitForSelector("#atajos", { state: "detached" });

  // The learned hint: keyboard activations do not count; after three mouse clicks it shows once.
  const cuentas = () => page.evaluate(() => JSON.parse(localStorage.getItem("ruvo.atajos") || "{}"));
  await page.focus('[data-h="mano"]');
  for (let i = 0; i < 3; i++) await page.keyboard.press("Enter");
  assert.equal((await cuentas()).H, undefined);
  for (let i = 0; i < 3; i++) await page.click('[data-h="mano"]');
  assert.equal((await cuentas()).H, 3);
  const pasar = async () => {
    await page.hover("#tc");
    await page.hover('[data-h="mano"]');
    await page.waitForSelector("#tipRapido:not([hidden])");
    return page.locator("#tipRapido .m-pista").count();
  };
  assert.equal(await pasar(), 1);
  assert.equal(await texto(page, "#tipRapido .m-pista-texto"), "H does the same");
  assert.equal(await pasar(), 0);
  assert.equal((await cuentas()).H, -1);
  await page.click("#buscarBtn");
  await page.waitForSelector("#buscarPanel");
  await captura(page, "mesa-buscar-en");
  // The review list is the engine's: the clock corrected above may have settled its notices.
  await esperar(async () => (await page.locator("#revisarBtn").count() > 0) === (await modelo(page, dir, "return m.datos.revisar.length > 0;")), 10000);
  if (await modelo(page, dir, "return m.datos.revisar.length > 0;")) {
    await page.click("#revisarBtn");
    await page.waitForSelector("#revisarPanel");
    await captura(page, "mesa-revisar-en");
  }
  await page.click('#tabs [data-vista="hora"]');
  await page.click("#relojBtn");
  await page.waitForSelector("#relojes");
  await captura(page, "mesa-relojes-en");
  assert.deepEqual(errores, []);
  await contexto.close();
});

test("la píldora durante un análisis real con la mesa en vivo, y el sello una sola vez", { skip: omitir, timeout: 900000 }, async () => {
  const { url } = await banco_comun();
  const base = path.join(entorno.tmp, "vivo");
  for (const [n, f, tono] of [["a.mp4", "testsrc", 440], ["b.mp4", "mandelbrot", 330], ["c.mp4", "testsrc2", 550]]) await clip(path.join(base, "cam", n), f, tono);
  const dir = path.join(base, "p");
  await fondo.motor(["crear", "--proyecto", dir, "--nombre", "Vivo", "--camara", `A=${path.join(base, "cam")}`, "--sin-discursos", "--sin-transcribir"]);
  const contexto = await entorno.navegador.newContext({ viewport: { width: 1400, height: 900 } });
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [dir], guiaMesa: true });
  await page.evaluate((d) => localStorage.setItem("ruvo.sello", JSON.stringify({ [d]: "pendiente" })), dir);
  await page.waitForSelector('main[data-motor="listo"]');
  await page.click(`.proyecto[data-dir="${dir}"]`);
  await page.evaluate((d) => window.quelmora.seguimiento.start_job(d, "analizar"), dir);
  // While the job runs the job panel shows; its button opens the live table once the first revision is read.
  await page.click('[data-pantalla="trabajo"] [data-accion="ver-mesa"]', { timeout: 120000 });
  // Every phase the pill shows while the analysis runs, in order, and every time the seal shows.
  await page.evaluate(() => {
    window.fases = [];
    window.sellos = 0;
    new MutationObserver(() => {
      const p = document.querySelector("#pildora");
      if (!p) return;
      const f = p.dataset.fase;
      if (window.fases.at(-1) !== f) window.fases.push(f);
      if (p.classList.contains("m-sello") && !window.enSello) window.sellos++;
      window.enSello = p.classList.contains("m-sello");
    }).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  });
  await page.waitForSelector('#pildora[data-fase="fin"]', { timeout: 600000 });
  await page.waitForSelector("#pildora.m-sello", { timeout: 120000 });
  assert.equal(await texto(page, "#pildora .m-pildora-texto"), "Corte listo");
  const fases = await page.evaluate(() => window.fases);
  const orden = ["espera", "previa", "fina", "fin"];
  assert.ok(fases.every((f, i) => i === 0 || orden.indexOf(f) > orden.indexOf(fases[i - 1])), JSON.stringify(fases));
  assert.ok(fases.includes("previa") && fases.at(-1) === "fin", JSON.stringify(fases));
  assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem("ruvo.sello")))[dir], "hecho");
  await page.waitForSelector("#pildora:not(.m-sello)", { timeout: 10000 });
  // Reopening the table does not show it again.
  await page.reload();
  await page.waitForSelector('main[data-motor="listo"]');
  await page.click(`.proyecto[data-dir="${dir}"]`);
  await page.waitForSelector('#pildora[data-fase="fin"]', { timeout: 60000 });
  await new Promise((ok) => setTimeout(ok, 500));
  assert.equal(await page.locator("#pildora.m-sello").count(), 0);
  assert.deepEqual(errores, []);
  await contexto.close();
});

// What the engine keeps of the controls.
const ajustesDelMotor = (dir) => execFileSync(ruvo(), ["mesa", "--proyecto", dir], { encoding: "utf8" }).split("\n")
  .filter(Boolean).map((l) => JSON.parse(l)).find((e) => e.tipo === "resultado").ajustes;

test("«Confirmando…» se va cuando terminan las escrituras, y un paso del deslizador queda", { skip: omitir, timeout: 900000 }, async () => {
  const { url } = await banco_comun();
  const dir = await fondo.armarTresClips("confirmando", "Confirmando");
  const contexto = await entorno.navegador.newContext({ viewport: { width: 1400, height: 900 } });
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [dir], guiaMesa: true });
  const consultas = await grabar_consultas(page);
  await entrarMesa(page, dir);
  // Neither the pill nor the spinner by the panel's title says it is still confirming.
  const quieto = () => esperar(async () => !/Confirmando/.test(await texto(page, "#pildora")) &&
    (await page.locator('[role="status"].ruedita').count()) === 0, 20000);

  // A preset, then a pin: each ends with a quick rebuild, and then nothing says it is confirming.
  await page.click('[data-preset="permisivo"]');
  await esperar(async () => consultas.some((c) => c.args[0] === "armar"), 60000);
  await quieto();
  const a = await modelo(page, dir, "return m.datos.planos.find((p) => m.dec.el[p.id]).a;");
  await page.click(`.fila-clip[data-clip="${a}"]`);
  const antes = consultas.filter((c) => c.args[0] === "armar").length;
  await page.click("#accQuitar");
  await esperar(async () => consultas.filter((c) => c.args[0] === "armar").length > antes, 60000);
  await quieto();
  await captura(page, "mesa-confirmado-es");

  // One arrow press moves a slider a hundredth, which reaches the engine and stays, on the screen
  // and after a reload.
  const n = consultas.length;
  const foc = await modelo(page, dir, "return m.aj.foc;");
  await page.focus("#r-foc");
  await page.keyboard.press("ArrowRight");
  const paso = Math.round((foc + 0.01) * 1000) / 1000;
  await esperar(async () => consultas.slice(n).some((c) => c.args[0] === "armar"), 60000);
  await quieto();
  assert.equal(ajustesDelMotor(dir).foc, paso);
  assert.equal(await modelo(page, dir, "return m.aj.foc;"), paso);
  assert.equal(Number(await page.inputValue("#r-foc")), paso);
  await page.reload();
  await entrarMesa(page, dir);
  assert.equal(Number(await page.inputValue("#r-foc")), paso);
  assert.deepEqual(errores, []);
  await contexto.close();
});
});
