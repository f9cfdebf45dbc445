// The new project's sequence, precision and clock camera in Debian's Chromium against
// quelmora-banco and the real engine: `crear` gets the chosen options and `reloj` the camera.
import { it as test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { juntas, config, omitir, entorno, banco, banco_comun, clip, abrir, esperar, anotar_consultas, ruvo, doble_dialogo } from "./banco.mjs";

// A bridge and a page on the new-project screen, the engine queries it sends collected; with
// `guardados` a projects folder of the test's own is made and set.
async function al_nuevo({ guardados = null } = {}) {
  const { url } = await banco_comun();
  let carpetaProyectos;
  if (guardados) fs.mkdirSync((carpetaProyectos = path.join(entorno.tmp, guardados)), { recursive: true });
  const contexto = await entorno.navegador.newContext();
  const { page, errores } = await abrir(contexto, url, { idioma: "es", ...(guardados ? { carpetaProyectos } : {}) });
  const consultas = await anotar_consultas(page);
  await page.waitForSelector('main[data-motor="listo"]');
  await page.click("aside .pie-barra .entrada >> nth=0");
  await page.waitForSelector('[data-pantalla="nuevo"]');
  return { page, errores, contexto, consultas, guardados: carpetaProyectos };
}

// Recorder audio of `minutos` at 8 kHz, small enough to write in a test.
function grabacion(ruta, minutos) {
  fs.mkdirSync(path.dirname(ruta), { recursive: true });
  execFileSync("ffmpeg", ["-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "sine=f=300:sample_rate=8000", "-t", String(minutos * 60),
    "-ac", "1", "-c:a", "pcm_u8", ruta]);
}

// One camera with a 2 s clip and, under Sonido, one recording per [subfolder, minutes].
function material_con_sonido(nombre, grabaciones) {
  const material = path.join(entorno.tmp, nombre);
  clip(path.join(material, "CamA", "CamA.mp4"), 2);
  const micro = path.join(material, "Sonido");
  grabaciones.forEach(([sub, minutos], i) => grabacion(path.join(micro, sub, `${"abcd"[i]}.wav`), minutos));
  return { material, micro };
}

// Each test makes its own material and projects.
juntas("proyecto nuevo", 3, () => {

test("secuencia, precisión, foco y cámara de la hora llegan al motor", { skip: omitir, timeout: 300000 }, async () => {
  const material = path.join(entorno.tmp, "material-ajustes");
  for (const c of ["CamA", "CamB"]) clip(path.join(material, c, `${c}.mp4`), 2);
  const { page, errores, contexto, consultas, guardados } = await al_nuevo({ guardados: "guardados-ajustes" });
  // One camera: no clock question.
  await page.evaluate((r) => window.quelmora.soltar(r), [path.join(material, "CamA")]);
  await page.waitForSelector('.camara[data-videos="1"]');
  assert.equal(await page.locator('[data-guia="hora"]').count(), 0);
  await page.evaluate((r) => window.quelmora.soltar(r), [path.join(material, "CamB")]);
  await page.waitForFunction(() => document.querySelectorAll('.camara[data-videos="1"]').length === 2);
  await page.fill('input[name="nombre"]', "Ajustes");
  await page.click('button:has-text("No, no hay discursos")');
  // Without the speech model the switch is already off and cannot be turned on.
  if (await page.isEnabled('input[name="escuchar"]')) await page.uncheck('input[name="escuchar"]');
  await page.click('button[data-secuencia="vertical"]');
  assert.equal(await page.locator('[data-guia="orientacion"] .ayuda').textContent(), "Para el teléfono: 9:16.");
  await page.click('button[data-precision="fina"]');
  await page.uncheck('input[name="previa"]');
  await page.check('input[name="foco"]');
  await page.check(`input[name="hora"][value="${path.join(material, "CamB")}"]`);
  // The footer sums it up, with the engine's estimate when its inspection gave one.
  assert.match(await page.locator(".pie .resumen").textContent(), /^2 videos · sin discursos · secuencia: vertical · precisión fina( · tiempo estimado .+ min)?$/);
  await page.click('button[data-accion="analizar"]');
  await page.waitForSelector('[data-pantalla="trabajo"], [data-pantalla="mesa"]', { timeout: 60000 });
  const dir = path.join(guardados, "Ajustes");
  const crear = consultas.find((a) => a[0] === "crear");
  assert.deepEqual(crear, ["crear", "--proyecto", dir, "--nombre", "Ajustes", "--idioma", "es", "--secuencia", "vertical",
    "--sin-discursos", "--sin-transcribir", "--editor", "premiere",
    "--camara", `CamA=${path.join(material, "CamA")}`, "--camara", `CamB=${path.join(material, "CamB")}`,
    "--precision", "fina", "--foco-personas"]);
  await esperar(async () => consultas.some((a) => a[0] === "reloj"), 20000);
  assert.deepEqual(consultas.find((a) => a[0] === "reloj"), ["reloj", "--proyecto", dir, "--hora", "1"]);
  const borrador = await page.evaluate((d) => JSON.parse(localStorage.getItem("ruvo.prefs")).borradores[d], dir);
  assert.deepEqual([borrador.secuencia, borrador.precision, borrador.previa, borrador.foco, borrador.reloj], ["vertical", "fina", false, true, 1]);
  await page.click('button[data-accion="pausar"]').catch(() => {});
  assert.deepEqual(errores, []);
  await contexto.close();
});

test("una cámara quitada vuelve a su lugar con «Deshacer»", { skip: omitir, timeout: 300000 }, async () => {
  const material = path.join(entorno.tmp, "material-deshacer");
  for (const c of ["CamA", "CamB", "CamC"]) clip(path.join(material, c, `${c}.mp4`), 1);
  const { page, errores, contexto } = await al_nuevo();
  await page.evaluate((r) => window.quelmora.soltar(r), ["CamA", "CamB", "CamC"].map((c) => path.join(material, c)));
  await page.waitForFunction(() => document.querySelectorAll('.camara[data-videos="1"]').length === 3);
  const orden = () => page.$$eval(".camara", (l) => l.map((c) => c.dataset.carpeta.split("/").pop()));
  await page.click(`.camara[data-carpeta="${path.join(material, "CamB")}"] button[data-accion="quitar"]`);
  assert.deepEqual(await orden(), ["CamA", "CamC"]);
  assert.match(await page.locator(".aviso-deshacer").textContent(), /^Quitaste CamB\. Deshacer$/);
  await page.click('button[data-accion="deshacer"]');
  assert.deepEqual(await orden(), ["CamA", "CamB", "CamC"]);
  await page.waitForSelector(".aviso-deshacer", { state: "detached" });
  assert.deepEqual(errores, []);
  await contexto.close();
});

test("un disco entero soltado se rechaza y «Elegir carpeta…» trae las carpetas por el diálogo", { skip: omitir, timeout: 300000 }, async () => {
  const material = path.join(entorno.tmp, "material-elegir");
  clip(path.join(material, "CamA", "CamA.mp4"), 1);
  const { page, errores, contexto } = await al_nuevo();
  // The folder dialog's double: closed the first time, then the camera folder.
  const respuestas = [null, [path.join(material, "CamA")]];
  const dialogos = await doble_dialogo(page, () => respuestas.shift());
  await page.click('.soltar-grande button:text-is("o elige carpetas…")');
  await esperar(async () => dialogos.length === 1, 10000);
  assert.equal(await page.locator(".camara").count(), 0, "a closed dialog adds nothing");
  await page.evaluate((r) => window.quelmora.soltar(r), ["/"]);
  await page.waitForSelector('.problema[data-problema="disco"]');
  assert.equal(await page.textContent(".problema b"), "Soltaste un disco entero: elige las carpetas del proyecto.");
  assert.equal(await page.textContent(".problema p"), "Parece un disco entero. Suelta sólo las carpetas de este proyecto.");
  await page.click('.problema button:text-is("Elegir carpeta…")');
  await page.waitForSelector('.camara[data-videos="1"]');
  assert.equal(await page.locator(".problema").count(), 0);
  assert.deepEqual(dialogos.map((o) => [o.directory, o.multiple]), [[true, true], [true, true]]);
  assert.deepEqual(errores, []);
  await contexto.close();
});

test("el recorrido del proyecto nuevo se abre la primera vez y no después", { skip: omitir, timeout: 300000 }, async () => {
  const { url } = await banco_comun();
  const contexto = await entorno.navegador.newContext();
  const { page, errores } = await abrir(contexto, url, { idioma: "es", recorridoApp: false });
  await page.waitForSelector('main[data-motor="listo"]');
  const nuevo = async () => {
    await page.click("aside .pie-barra .entrada >> nth=0");
    await page.waitForSelector('[data-pantalla="nuevo"]');
  };
  await nuevo();
  await page.waitForSelector('.m-guia[data-paso="intro"]');
  assert.equal(await page.locator(".m-guia h3").textContent(), "Introducción a Quelmora");
  await page.keyboard.press("ArrowRight");
  await page.waitForSelector('.m-guia[data-paso="camaras"]');
  await page.keyboard.press("Escape");
  await page.waitForSelector(".m-guia", { state: "detached" });
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem("ruvo.prefs")).recorridoApp), true);
  // Seen once: not again by itself, but the header's button opens it.
  await page.click("aside .entrada >> nth=0");
  await nuevo();
  await page.waitForTimeout(1200);
  assert.equal(await page.locator(".m-guia").count(), 0);
  await page.click('button[data-accion="recorrido"]');
  await page.waitForSelector('.m-guia[data-paso="intro"]');
  assert.deepEqual(errores, []);
  await contexto.close();
});


test("las cámaras y los micrófonos encontrados en lo soltado se miden con duraciones y el largo del audio entra en la estimación", { skip: omitir, timeout: 300000 }, async () => {
  const { material, micro } = material_con_sonido("material-grupos", [["ZOOM0001", 20], ["ZOOM0002", 10]]);
  const { page, errores, contexto } = await al_nuevo();
  const pedidos = [];
  await page.route("**/invoke", async (route) => {
    const c = JSON.parse(route.request().postData() || "{}");
    if (c.comando === "duraciones") pedidos.push(c.args.rutas);
    await route.fallback();
  });
  await page.evaluate((r) => window.quelmora.soltar(r), [path.join(material, "CamA"), micro]);
  await page.waitForSelector(`.micro[data-carpeta="${micro}"] .duracion`);
  // The group's row: its icon, its name, its path, count and duration, and its button apart.
  assert.deepEqual(await page.$$eval(`.micro[data-carpeta="${micro}"] > *`, (l) => l.map((e) => e.textContent)),
    ["", "Sonido", micro, "2 audios · 30 min", "Quitar"]);
  // The camera's clip and both recordings in one batch; the camera's videos were known from the drop.
  // One batch; the group's files come in the folder listing's order, which the file system sets.
  assert.deepEqual(pedidos.map((l) => [...l].sort()), [[path.join(material, "CamA", "CamA.mp4"), path.join(micro, "ZOOM0001", "a.wav"), path.join(micro, "ZOOM0002", "b.wav")]]);
  assert.equal(await page.textContent(`.camara[data-carpeta="${path.join(material, "CamA")}"] .duracion`), " · 2 s");
  // No hand-chosen folder, so no count: the footer's estimate comes from the measured half hour.
  await page.click('button:has-text("No, no hay discursos")');
  assert.equal(await page.locator('[data-soltar="microfonos"], .tarjeta-mic').count(), 0);
  const resumen = await esperar(async () => {
    const t = await page.locator(".pie .resumen").textContent();
    return /tiempo estimado/.test(t) ? t : null;
  }, 30000);
  assert.match(resumen, /^1 video · sin discursos · con micrófonos · /);
  // Removing the group takes its minutes out of the estimate.
  await page.click(`.micro[data-carpeta="${micro}"] button[data-accion="quitar"]`);
  const sin = await esperar(async () => {
    const t = await page.locator(".pie .resumen").textContent();
    return /tiempo estimado/.test(t) && !/con micrófonos/.test(t) ? t : null;
  }, 30000);
  const hasta = (t) => Number(t.match(/(\d+) min$/)[1]);
  assert.ok(hasta(resumen) > hasta(sin), `${resumen} / ${sin}`);
  // No group left and the block never opened: the notice. Once opened, the block stays open after
  // its folder is taken out.
  await page.waitForSelector('[data-aviso="sinAudio"]');
  const dialogos = await doble_dialogo(page, () => micro);
  await page.click('button[data-accion="sumar-mic"]');
  await page.click('[data-soltar="microfonos"]');
  await page.waitForSelector(`.tarjeta-mic[data-carpeta="${micro}"]`);
  assert.deepEqual(dialogos, [{ directory: true, multiple: false, title: "Elige la carpeta de micrófonos" }]);
  await page.click('button[data-accion="quitar-mic"]');
  await page.waitForSelector('[data-soltar="microfonos"]');
  assert.equal(await page.locator('[data-aviso="sinAudio"]').count(), 0);
  assert.deepEqual(errores, []);
  await contexto.close();
});

test("sin el modelo de voz: el interruptor apagado con su razón y lo de fábrica analiza hasta la mesa", { skip: omitir, timeout: 600000 }, async () => {
  const material = path.join(entorno.tmp, "material-fabrica");
  for (const c of ["CamA", "CamB"]) clip(path.join(material, c, `${c}.mp4`), 3);
  const { page, errores, contexto, consultas, guardados } = await al_nuevo({ guardados: "guardados-fabrica" });
  await page.evaluate((r) => window.quelmora.soltar(r), ["CamA", "CamB"].map((c) => path.join(material, c)));
  await page.waitForFunction(() => document.querySelectorAll('.camara[data-videos="1"]').length === 2);
  assert.ok(consultas.some((a) => a.length === 1 && a[0] === "diagnostico"));
  await page.click('button:has-text("No, no hay discursos")');
  const aviso = await page.waitForSelector('[data-aviso="sinModeloVoz"]');
  const carpeta = path.join(config.recursos, "motor", "modelos", "whisper-base");
  assert.equal(await aviso.textContent(), "El modelo de voz (Whisper) no está instalado en esta computadora, así que el análisis no escucha el audio de los clips, " +
    "no encuentra discursos ni coloca el audio de las grabadoras. Para usarlo, pon el modelo (config.json, model.safetensors y tokenizer.json) en " +
    `${carpeta} y vuelve a abrir esta pantalla. No se descarga nada.`);
  assert.equal(await page.isChecked('input[name="escuchar"]'), false);
  assert.equal(await page.isDisabled('input[name="escuchar"]'), true);
  await page.screenshot({ path: path.join(config.capturas, "nuevo-sin-modelo-es.png") });
  // Two cameras without a common folder name suggest none: "Analizar" waits and says for what.
  assert.equal(await page.isDisabled('button[data-accion="analizar"]'), true);
  assert.equal(await page.textContent(".pie .falta"), "Falta un dato: escribe el nombre del proyecto.");
  await page.fill('input[name="nombre"]', "Fábrica");
  assert.equal(await page.textContent(".pie .falta"), "");
  // Nothing else touched.
  await page.click('button[data-accion="analizar"]');
  const crear = await esperar(async () => consultas.find((a) => a[0] === "crear"), 30000);
  assert.ok(crear.includes("--sin-discursos") && crear.includes("--sin-transcribir"), JSON.stringify(crear));
  await page.waitForSelector('[data-pantalla="mesa"]', { timeout: 300000 });
  assert.equal(await page.locator(".tarjeta-fallo").count(), 0);
  // The first table shows each clip's thumbnail: the open project's media job makes them once the
  // cut is built, without the table being opened again.
  const miniaturas = () => page.evaluate(() => {
    const l = [...document.querySelectorAll(".fila-clip .m-miniatura")];
    return l.length === 2 && l.every((i) => i.tagName === "IMG" && i.complete && i.naturalWidth > 0);
  });
  assert.ok(await esperar(miniaturas, 60000).catch(() => false), "sin miniaturas en la primera mesa");
  assert.deepEqual(errores, []);
  await contexto.close();
});

test("un análisis que escucha sin modelo dice la causa y qué hacer; el registro y el correo de Ayuda la llevan", { skip: omitir, timeout: 600000 }, async () => {
  const { url } = await banco(0, { QUELMORA_SOPORTE: "http://127.0.0.1:9", QUELMORA_SOPORTE_CORREO: "" });
  const material = path.join(entorno.tmp, "material-sin-modelo");
  clip(path.join(material, "CamA", "a.mp4"), 2);
  const dir = path.join(entorno.tmp, "sin-modelo", "p");
  execFileSync(ruvo(), ["crear", "--proyecto", dir, "--nombre", "Escucha", "--camara", `A=${path.join(material, "CamA")}`, "--sin-discursos"], { stdio: "ignore" });
  const contexto = await entorno.navegador.newContext();
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [dir] });
  await page.waitForSelector('main[data-motor="listo"]');
  await page.click(`.proyecto[data-dir="${dir}"]`);
  await page.evaluate((d) => window.quelmora.seguimiento.start_job(d, "analizar"), dir);
  const tarjeta = await page.waitForSelector(".tarjeta-fallo", { timeout: 120000 });
  assert.equal(await page.textContent(".tarjeta-fallo > p:first-child"), "Falta un modelo de análisis.");
  assert.match(await page.textContent(".tarjeta-fallo .causa"), /^no se pudo cargar el modelo de voz Whisper 'base' \(/);
  // What to do, in the engine's words: the model's three files and where they go; nothing is fetched.
  assert.match(await page.textContent(".tarjeta-fallo .causa"),
    /Quelmora no descarga modelos: pon el modelo Whisper \(config\.json, model\.safetensors y tokenizer\.json\) en .*whisper-base/);
  assert.match(await page.textContent(".tarjeta-fallo .accion"), /Quelmora no descarga modelos\.$/);
  // Nowhere on the card is the model said to be downloaded.
  assert.doesNotMatch(await page.textContent(".tarjeta-fallo"), /primera vez|internet|conéctate|descargarlo|bajar/i);
  assert.ok(await tarjeta.isVisible());
  // The project's log holds the engine's own message.
  const registros = path.join(dir, "registros");
  const log = fs.readdirSync(registros).map((f) => fs.readFileSync(path.join(registros, f), "utf8")).join("\n");
  assert.match(log, /ERROR: no se pudo cargar el modelo de voz Whisper 'base'/);
  // Help, from the card: the mail carries the error and the log's tail.
  await page.click('.tarjeta-fallo [data-boton="informar"]');
  await page.waitForSelector('[data-pantalla="ayuda"] [data-accion="por-email"]');
  await page.click('[data-accion="por-email"]');
  const abiertas = await esperar(async () => {
    const r = (await (await fetch(new URL("registro", url))).json()).filter((x) => x.orden === "plugin:opener|open_url");
    return r.length ? r : null;
  }, 60000);
  const cuerpo = new URLSearchParams(abiertas[0].args.url.split("?")[1]).get("body");
  assert.match(cuerpo, /^Sobre el error: «Falta un modelo de análisis\.\nno se pudo cargar el modelo de voz Whisper 'base'/);
  assert.match(cuerpo, /ERROR: no se pudo cargar el modelo de voz Whisper 'base'[^»]*$/);
  assert.deepEqual(errores, []);
  await contexto.close();
});

test("una carpeta cuyo nombre no es UTF-8 llega entera al motor, hace su proyecto y su video se ve", { skip: omitir, timeout: 600000 }, async () => {
  const material = path.join(entorno.tmp, "material-bytes");
  clip(path.join(material, "tmp", "a.mp4"), 3);
  // The folder's name is the two bytes 0xff 0xfe; the page holds them as U+DCFF U+DCFE.
  const crudo = Buffer.concat([Buffer.from(`${material}/`), Buffer.from([0xff, 0xfe])]);
  fs.renameSync(path.join(material, "tmp"), crudo);
  const enPagina = `${material}/\udcff\udcfe`;
  const { page, errores, contexto, consultas, guardados } = await al_nuevo({ guardados: "guardados-bytes" });
  await page.evaluate((r) => window.quelmora.soltar(r), [enPagina]);
  await page.waitForSelector('.camara[data-videos="1"]', { timeout: 60000 });
  assert.equal(await page.getAttribute(".camara", "data-carpeta"), enPagina);
  await page.fill('input[name="nombre"]', "Bytes");
  await page.click('button:has-text("No, no hay discursos")');
  await page.click('button[data-accion="analizar"]');
  const crear = await esperar(async () => consultas.find((a) => a[0] === "crear"), 30000);
  assert.ok(crear.includes(`\udcff\udcfe=${enPagina}`), JSON.stringify(crear));
  // The engine keeps the folder's own bytes, written in its escape form.
  const archivo = path.join(guardados, "Bytes", "proyecto.json");
  await esperar(() => fs.existsSync(archivo), 60000);
  const manifiesto = fs.readFileSync(archivo, "utf8");
  assert.ok(manifiesto.includes(`${material}/\\udcff\\udcfe`), manifiesto);
  await page.waitForSelector('[data-pantalla="mesa"]', { timeout: 300000 });
  // The viewer plays the clip through the media server, which got the same bytes.
  await esperar(() => page.evaluate(() => {
    const v = document.querySelector("#visor .m-video.ver");
    return v && v.readyState >= 2 && v.videoWidth > 0;
  }), 60000);
  assert.deepEqual(errores, []);
  await contexto.close();
});

test("con el nombre sugerido de una carpeta que no es UTF-8: su duración, y la mesa pide cada medio con éxito", { skip: omitir, timeout: 600000 }, async () => {
  const material = path.join(entorno.tmp, "material-bytes-sugerido");
  clip(path.join(material, "tmp", "C0001.MP4"), 4);
  fs.renameSync(path.join(material, "tmp"), Buffer.concat([Buffer.from(`${material}/`), Buffer.from([0xff, 0xfe])]));
  const enPagina = `${material}/\udcff\udcfe`;
  const { page, errores, contexto, guardados } = await al_nuevo({ guardados: "guardados-bytes-sugerido" });
  // Every answer of the media server the page gets, by status.
  const base = await page.evaluate(() => window.quelmora.invoke("videos_base"));
  const medios = [];
  page.on("response", (r) => r.url().startsWith(base) && medios.push(`${r.status()} ${new URL(r.url()).pathname.split("/").pop()}`));
  await page.evaluate((r) => window.quelmora.soltar(r), [enPagina]);
  await page.waitForSelector('.camara[data-videos="1"]', { timeout: 60000 });
  // The folder's row measures its clip.
  await esperar(() => page.$eval(".camara .cuenta [data-duracion]", (e) => Number(e.dataset.duracion) >= 3.9).catch(() => false), 60000);
  assert.equal(await page.getAttribute('input[name="nombre"]', "placeholder"), "\udcff\udcfe");
  await page.click('button:has-text("No, no hay discursos")');
  await page.click('button[data-accion="analizar"]');
  await page.waitForSelector('[data-pantalla="mesa"]', { timeout: 300000 });
  assert.ok(fs.readdirSync(guardados, { encoding: "buffer" }).some((n) => n.equals(Buffer.from([0xff, 0xfe]))));
  await esperar(() => page.evaluate(() => {
    const v = document.querySelector("#visor .m-video.ver");
    return v && v.readyState >= 2 && v.videoWidth > 0 && !document.querySelector("#vAviso");
  }), 60000);
  // The viewer's copy, the live views and the sheet the table shows, and the camera's original.
  await esperar(() => medios.some((m) => m.includes("proxies")), 30000);
  assert.ok(medios.every((m) => /^20[06] /.test(m)), medios.join("\n"));
  const original = await fetch(`${base}/${encodeURIComponent(`${material}/`)}%FF%FE%2FC0001.MP4`, { headers: { range: "bytes=0-" } });
  assert.equal(original.status, 206);
  assert.deepEqual(errores, []);
  await contexto.close();
});
});

// Drags over the page: alone, with the browser to itself.
test("la carpeta de micrófonos soltada en su zona se cuenta con contar-audio y entra en la estimación y en crear", { skip: omitir, timeout: 300000 }, async () => {
  const { material, micro } = material_con_sonido("material-micro", [["Zoom1", 15], ["Zoom2", 15]]);
  const { page, errores, contexto, consultas } = await al_nuevo({ guardados: "guardados-micro" });
  // Nothing dropped yet: neither the microphone block nor its notice.
  assert.equal(await page.locator('[data-soltar="microfonos"], [data-aviso="sinAudio"]').count(), 0);
  await page.evaluate((r) => window.quelmora.soltar(r), [path.join(material, "CamA")]);
  await page.waitForSelector('.camara[data-videos="1"]');
  await page.fill('input[name="nombre"]', "Micros");
  await page.click('button:has-text("Sí, hay discursos grabados")');
  // A camera without recorders: the notice, and the block only once asked for.
  assert.equal(await page.textContent('[data-aviso="sinAudio"] p'),
    "No encontramos audio de micrófonos. Si grabaste con micrófonos aparte, súmalos: los discursos se oyen mejor.");
  assert.equal(await page.locator('[data-soltar="microfonos"]').count(), 0);
  await page.click('button[data-accion="sumar-mic"]');
  assert.equal(await page.locator('[data-aviso="sinAudio"]').count(), 0);
  assert.equal(await page.textContent('[data-soltar="microfonos"] b'), "Suelta aquí la carpeta de micrófonos");
  const estimacion = async () => (await page.locator(".pie .resumen").textContent()).match(/tiempo estimado (\d+)(?: a (\d+))? min/);
  await esperar(estimacion, 30000);
  const sinMic = await estimacion();
  // A drop over the zone is the zone's, not the camera list's.
  const caja = await page.locator('[data-soltar="microfonos"]').boundingBox();
  await page.evaluate(([r, x, y]) => window.quelmora.soltar(r, x, y), [[micro], caja.x + caja.width / 2, caja.y + caja.height / 2]);
  await page.waitForSelector('.tarjeta-mic[data-audios="2"]');
  assert.equal(await page.textContent(".tarjeta-mic .nombre-mic"), "2 audios de 2 aparatos (Zoom1, Zoom2)");
  assert.equal(await page.textContent(".tarjeta-mic .usos"), "Discursos: se usa la voz del micrófono, sincronizada al cuadro.");
  assert.equal(await page.locator(".camara").count(), 1, "the microphone folder is no camera");
  assert.deepEqual(consultas.filter((a) => a[0] === "contar-audio"), [["contar-audio", "--carpeta", micro]]);
  // Half an hour of microphone audio lengthens the footer's estimate by the engine's count.
  const conteo = execFileSync(ruvo(), ["contar-audio", "--carpeta", micro], { encoding: "utf8" }).split("\n").filter(Boolean)
    .map((l) => JSON.parse(l)).find((e) => e.tipo === "resultado").estimado_s;
  const conMic = await esperar(async () => {
    const m = await estimacion();
    return m && m[0] !== sinMic[0] ? m : null;
  }, 30000);
  const maximo = (m) => Number(m[2] ?? m[1]);
  assert.ok(maximo(conMic) >= maximo(sinMic) + Math.floor(conteo[1] / 60), `${sinMic[0]} → ${conMic[0]} with ${conteo}`);
  await page.click('button[data-accion="analizar"]');
  await page.waitForSelector('[data-pantalla="trabajo"], [data-pantalla="mesa"]', { timeout: 60000 });
  const crear = consultas.find((a) => a[0] === "crear");
  const frases = consultas.find((a) => a[0] === "frases");
  assert.deepEqual(frases, ["frases"]);
  const i = crear.indexOf("--audio");
  assert.ok(i > 0, JSON.stringify(crear));
  assert.deepEqual(crear.slice(i, i + 3), ["--audio", micro, "--frases"]);
  assert.match(crear[i + 3], /^felicidades, /, "the engine's phrases, joined");
  await page.click('button[data-accion="pausar"]').catch(() => {});
  assert.deepEqual(errores, []);
  await contexto.close();
});


