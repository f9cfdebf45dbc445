// The frame in Debian's Chromium against quelmora-banco and the real engine: the first run, the
// start screen and its state reads, failure screens, the narrow sidebar, drops sorted from the
// shell's real listing, creating a project, and the job panel over a real analysis.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { config, omitir, entorno, banco, banco_comun, proyecto, clip, esperar, abrir, ruvo, pid_del_trabajo, fondo } from "./banco.mjs";

const captura = (page, nombre) => page.screenshot({ path: path.join(config.capturas, `${nombre}.png`) });
const texto = (page, sel) => page.locator(sel).first().textContent();

// Counts the engine queries in flight through the bridge, by their first word.
async function contar_consultas(page) {
  const cuenta = { enCurso: 0, maximo: 0, palabras: [] };
  await page.route("**/invoke", async (route) => {
    const cuerpo = JSON.parse(route.request().postData() || "{}");
    const consulta = cuerpo.comando === "motor_consultar";
    if (consulta) {
      cuenta.palabras.push(cuerpo.args.args);
      cuenta.maximo = Math.max(cuenta.maximo, ++cuenta.enCurso);
    }
    try {
      const r = await route.fetch();
      await route.fulfill({ response: r });
    } catch {
      // the page or its context closed first
    } finally {
      if (consulta) cuenta.enCurso--;
    }
  });
  return cuenta;
}

test("primer arranque, inicio, estados leídos de a tres, fallos y barra angosta", { skip: omitir, timeout: 600000 }, async () => {
  const { url } = await banco();
  const buenos = ["uno", "dos", "tres", "cuatro"].map((n) => proyecto(`inicio-${n}`, 1));
  const movido = proyecto("movido", 1);
  fs.renameSync(movido, movido + "-otro");
  const nuevo = proyecto("nuevo", 1);
  const manifiesto = path.join(nuevo, "proyecto.json");
  fs.writeFileSync(manifiesto, JSON.stringify({ ...JSON.parse(fs.readFileSync(manifiesto, "utf8")), contrato: 2 }));

  const contexto = await entorno.navegador.newContext({ viewport: { width: 1200, height: 800 } });
  const page = await contexto.newPage();
  const errores = [];
  page.on("pageerror", (e) => errores.push(String(e)));
  const cuenta = await contar_consultas(page);
  await page.goto(url);
  // First run: only the language choice.
  await page.waitForSelector('[data-pantalla="bienvenida"]');
  assert.equal(await page.locator("aside").count(), 0);
  await captura(page, "bienvenida");
  await page.click('button[data-idioma="es"]');
  await page.waitForSelector('[data-pantalla="inicio"]');
  assert.match(await texto(page, ".pantalla.inicio"), /Todavía no hay proyectos/);

  // The listed projects are read at most three at a time.
  await page.evaluate((lista) => {
    const p = JSON.parse(localStorage.getItem("ruvo.prefs"));
    localStorage.setItem("ruvo.prefs", JSON.stringify({ ...p, proyectos: lista }));
  }, [...buenos, movido, nuevo]);
  cuenta.maximo = 0;
  cuenta.palabras.length = 0;
  await page.reload();
  await page.waitForFunction((n) => document.querySelectorAll(".reciente .estado:not(:empty)").length === n, 6);
  assert.equal(cuenta.palabras.filter((p) => p[0] === "estado").length, 6);
  assert.ok(cuenta.maximo <= 3, `consultas a la vez: ${cuenta.maximo}`);
  const estado = (dir) => texto(page, `.reciente[data-dir="${dir}"] .estado`);
  assert.equal(await estado(buenos[0]), "Sin analizar");
  assert.equal(await estado(movido), "Carpeta movida o borrada");
  assert.equal(await estado(nuevo), "De una versión más nueva");
  await captura(page, "inicio-es");

  await page.click(`.reciente[data-dir="${movido}"]`);
  await page.waitForSelector('[data-pantalla="error-proyecto"][data-tipo="movido"]');
  assert.match(await texto(page, '[data-pantalla="error-proyecto"] h2'), /^¿Se movió la carpeta\?$/);
  await page.click(`.proyecto[data-dir="${nuevo}"]`);
  await page.waitForSelector('[data-pantalla="error-proyecto"][data-tipo="nuevo"]');
  assert.equal(await texto(page, '[data-pantalla="error-proyecto"] h2'), "Hace falta actualizar Quelmora");
  assert.equal(await texto(page, '[data-pantalla="error-proyecto"] button'), "Actualizar Quelmora");
  assert.equal(await page.locator('[data-pantalla="error-proyecto"] .accion').count(), 0);

  // The test trigger breaks one screen once; the sidebar keeps working and the next screen draws.
  await page.evaluate(() => localStorage.setItem("quelmora.prueba.romper", "1"));
  await page.click(`.proyecto[data-dir="${buenos[0]}"]`);
  await page.waitForSelector('[data-pantalla="fallo"]');
  assert.equal(await page.evaluate(() => localStorage.getItem("quelmora.prueba.romper")), null);
  await captura(page, "fallo-es");
  await page.click(`.proyecto[data-dir="${buenos[1]}"]`);
  await page.waitForSelector('[data-pantalla="trabajo"]');
  assert.equal(await page.locator('[data-pantalla="fallo"]').count(), 0);
  assert.equal(await texto(page, ".paso.abierto .nombre"), "Mesa de trabajo");
  // Ctrl+1 opens the footage step: not built here, so the panel stays; Ctrl+3 is closed without a cut.
  await page.keyboard.press("Control+3");
  assert.equal(await texto(page, ".paso.abierto .nombre"), "Mesa de trabajo");

  // 800 px: the sidebar is an overlay that any navigation closes.
  await page.setViewportSize({ width: 800, height: 700 });
  await page.waitForSelector("aside.barra.sobrepuesta[hidden]", { state: "attached" });
  await page.click(".interruptor-barra");
  await page.waitForSelector('aside.barra.sobrepuesta[data-abierta="si"]');
  await captura(page, "barra-angosta-es");
  await page.click("aside .entrada >> nth=0");
  await page.waitForSelector('[data-pantalla="inicio"]');
  assert.equal(await page.getAttribute("aside", "data-abierta"), "no");
  assert.deepEqual(errores, []);
  await contexto.close();
});

test("lo soltado se reparte según el listado real del shell", { skip: omitir, timeout: 300000 }, async () => {
  const { url } = await banco();
  const raiz = path.join(entorno.tmp, "soltado");
  const base = path.join(raiz, "base.mp4");
  clip(base, 1);
  const poner = (...p) => {
    const r = path.join(raiz, ...p);
    fs.mkdirSync(path.dirname(r), { recursive: true });
    fs.copyFileSync(base, r);
    return r;
  };
  const wav = (...p) => {
    const r = path.join(raiz, ...p);
    fs.mkdirSync(path.dirname(r), { recursive: true });
    execFileSync("sox", ["-n", "-r", "16000", "-c", "1", r, "synth", "0.2", "sine", "440"]);
    return r;
  };
  poner("Tarjeta", "DCIM", "100MEDIA", "C0001.MP4");
  poner("Evento", "CamA", "a.mp4");
  poner("Evento", "CamB", "b.mp4");
  const sueltos = ["x1.mp4", "x2.mp4", "x3.mp4"].map((n) => poner("Evento", n));
  wav("Sonido", "Audio", "ZOOM0001", "1.wav");
  wav("Sonido", "Audio", "ZOOM0001", "2.wav");
  poner("Ajenos", "Cam", "Proxies", "p.mp4");
  poner("Ajenos", "Cam", "c_Proxy.MP4");
  poner("Ajenos", "Cam", ".oculto.mp4");
  poner("Ajenos", "Cam", "Caldovia", "salida.mp4");
  poner("Ajenos", "Cam", "bueno.mp4");
  const contexto = await entorno.navegador.newContext();
  const { page, errores } = await abrir(contexto, url);
  await page.waitForSelector('main[data-motor="listo"]');
  const leer = (rutas) => page.evaluate((r) => window.quelmora.leer_soltado(r), rutas);
  const casos = [
    ["una tarjeta es una cámara", ["Tarjeta"], [{ carpeta: "Tarjeta", videos: 1 }], [], 0],
    ["dos cámaras y tres sueltos", ["Evento"],
      [{ carpeta: "Evento", videos: 3, archivos: 3 }, { carpeta: "Evento/CamA", videos: 1 }, { carpeta: "Evento/CamB", videos: 1 }], [], 3],
    ["ZOOM0001 dentro de Audio", ["Sonido"], [], [{ carpeta: "Sonido/Audio", audios: 2 }], 0],
    ["proxies, ocultos y la salida quedan fuera", ["Ajenos"], [{ carpeta: "Ajenos/Cam", videos: 1 }], [], 0],
  ];
  const rel = (r) => path.relative(raiz, r);
  for (const [nombre, rutas, camaras, micros, n] of casos) {
    const r = (await leer(rutas.map((x) => path.join(raiz, x)))).clasificacion;
    assert.ok(r, nombre);
    assert.deepEqual(r.camaras.map((c) => ({ carpeta: rel(c.carpeta), videos: c.videos.length, ...(c.archivos ? { archivos: c.archivos.length } : {}) })), camaras, nombre);
    assert.deepEqual(r.micros.map((g) => ({ carpeta: rel(g.carpeta), audios: g.archivos.length })), micros, nombre);
    assert.equal(r.sueltosRaiz, n, nombre);
  }
  const conSueltos = (await leer([path.join(raiz, "Evento")])).clasificacion.camaras[0];
  assert.deepEqual(conSueltos.archivos.sort(), sueltos);
  assert.deepEqual(await leer(["/"]), { problema: "disco" });
  assert.deepEqual(await leer(["/media/DISCO/"]), { problema: "disco" });
  assert.deepEqual(errores, []);
  await contexto.close();
});


test("crear un proyecto desde lo soltado y seguir su análisis real", { skip: omitir, timeout: 900000 }, async () => {
  const { url } = await banco();
  const material = path.join(entorno.tmp, "material", "Fiesta");
  clip(path.join(material, "CamA", "a.mp4"), 40);
  const guardados = path.join(entorno.tmp, "guardados");
  fs.mkdirSync(guardados, { recursive: true });
  const contexto = await entorno.navegador.newContext();
  const { page, errores } = await abrir(contexto, url, { idioma: "es", carpetaProyectos: guardados });
  const cuenta = await contar_consultas(page);
  await page.waitForSelector('main[data-motor="listo"]');

  const crear = async () => {
    await page.click("aside .pie-barra .entrada >> nth=0");
    await page.waitForSelector('[data-pantalla="nuevo"]');
    await page.evaluate((r) => window.quelmora.soltar(r), [path.join(material, "CamA")]);
    await page.waitForSelector('.camara[data-videos="1"]');
    await page.fill('input[name="nombre"]', "Boda/Civil");
    await page.click(`button:has-text("No, no hay discursos")`);
    await page.uncheck('input[name="escuchar"]');
    await page.click('button[data-accion="analizar"]');
    await page.waitForSelector('[data-pantalla="trabajo"]');
    return cuenta.palabras.filter((p) => p[0] === "crear").pop();
  };
  const dir = path.join(guardados, "Boda-Civil");
  const primero = await crear();
  assert.deepEqual(primero, ["crear", "--proyecto", dir, "--nombre", "Boda/Civil", "--idioma", "es", "--secuencia", "auto",
    "--sin-discursos", "--sin-transcribir", "--editor", "premiere", "--camara", `CamA=${path.join(material, "CamA")}`,
    "--precision", "normal", "--previa"]);
  const prefs = () => page.evaluate(() => JSON.parse(localStorage.getItem("ruvo.prefs")));
  assert.equal((await prefs()).proyectos[0], dir);
  // The live view follows the engine's frames, loaded through the media server.
  await page.waitForSelector(".visor .mosaico .baldosa img", { timeout: 120000 });
  assert.ok(await page.$eval(".visor .mosaico .baldosa img", (i) => i.naturalWidth > 0));

  // The job panel over the real analysis: the bar by stage weight, the stage list, pause and resume.
  await page.waitForSelector('[data-corriendo="si"] .etapas li.actual', { timeout: 120000 });
  const etapas = await page.evaluate((d) => window.quelmora.seguimiento.job_table.get(d).etapas.map((e) => [e.id, e.peso]), dir);
  const anchos = await page.$$eval(".barra-progreso .segmento", (l) => l.map((s) => [s.dataset.etapa, Number(s.style.flexGrow)]));
  const total = etapas.reduce((s, [, p]) => s + p, 0);
  assert.deepEqual(anchos.map(([id]) => id), etapas.map(([id]) => id));
  for (let i = 0; i < etapas.length; i++) assert.ok(Math.abs(anchos[i][1] - etapas[i][1] / total) < 1e-4, etapas[i][0]);
  assert.equal(await page.locator(".etapas li").count(), etapas.length);
  await captura(page, "trabajo-es");
  await page.click('button[data-accion="pausar"]');
  await page.waitForSelector('button[data-accion="retomar"]:has-text("Retomar")', { timeout: 60000 });
  assert.equal(await texto(page, ".ahora .nota"), "En pausa. Retoma cuando quieras: no se pierde nada de lo hecho.");

  // A kill -9 of the engine: the job is cut short and the card offers to keep analyzing.
  await page.click('button[data-accion="retomar"]');
  await page.waitForSelector('[data-corriendo="si"]');
  const pid = await esperar(async () => pid_del_trabajo(dir), 60000);
  process.kill(pid, "SIGKILL");
  await page.waitForSelector('.tarjeta-fallo[data-botones="seguir"]', { timeout: 60000 });
  assert.equal(await texto(page, '.tarjeta-fallo button[data-boton="seguir"]'), "Seguir analizando");
  assert.match(await texto(page, ".tarjeta-fallo p"), /^El trabajo se cortó\. Lo ya analizado quedó guardado\.$/);
  await captura(page, "interrumpido-es");

  // The same name again: the folder takes " 2".
  const segundo = await crear();
  assert.equal(segundo[2], `${dir} 2`);
  await page.click('button[data-accion="pausar"]').catch(() => {});
  assert.deepEqual(errores, []);
  await contexto.close();
});

test("un análisis lanzado desde la línea de comandos se muestra y se detiene", { skip: omitir, timeout: 600000 }, async () => {
  const { url } = await banco();
  const dir = proyecto("suelto", 150);
  const hijo = spawn(ruvo(), ["analizar", "--proyecto", dir], { stdio: "ignore" });
  const fin = new Promise((ok) => hijo.once("exit", (c, s) => ok(s || c)));
  await esperar(async () => pid_del_trabajo(dir), 60000);
  const contexto = await entorno.navegador.newContext();
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [dir] });
  await page.waitForSelector('main[data-motor="listo"]');
  await page.click(`.proyecto[data-dir="${dir}"]`);
  await page.waitForSelector('button[data-accion="detener"][data-estado="detener"]');
  assert.equal(await texto(page, 'button[data-accion="detener"]'), "Detenerlo");
  assert.match(await texto(page, ".nota"), /^El análisis sigue trabajando desde antes de cerrar la app\./);
  await captura(page, "suelto-es");
  await page.click('button[data-accion="detener"]');
  await page.waitForSelector('button[data-accion="retomar"]', { timeout: 60000 });
  await fin;
  assert.equal(pid_del_trabajo(dir), null);
  assert.deepEqual(errores, []);
  await contexto.close();
});

test("decidir discursos de un archivo de candidatos guardado", { skip: omitir, timeout: 600000 }, async () => {
  const { url } = await banco();
  const dir = path.join(entorno.tmp, "discursos");
  const videos = ["a", "b", "c"].map((n) => path.join(dir, "CamA", `${n}.mp4`));
  for (const v of videos) clip(v, 1);
  const p = path.join(dir, "p");
  execFileSync(ruvo(), ["crear", "--proyecto", p, "--nombre", "Discursos", "--camara", `A=${path.join(dir, "CamA")}`, "--sin-transcribir"], { stdio: "ignore" });
  execFileSync(ruvo(), ["analizar", "--proyecto", p], { stdio: "ignore" });
  // Candidates the engine cannot be made to find on demand: its own file, as its probe writes it.
  const candidatos = videos.map((v, i) => ({ video_file: v, file_name: path.basename(v), speech_duration: [119.6, 30, 45][i], strong: i !== 1, transcript_excerpt: `parte ${i}` }));
  fs.writeFileSync(path.join(p, "speech_candidates.json"), JSON.stringify({ candidates: candidatos }));
  const contexto = await entorno.navegador.newContext();
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [p] });
  const cuenta = await contar_consultas(page);
  await page.waitForSelector('main[data-motor="listo"]');
  await page.click(`.proyecto[data-dir="${p}"]`);
  await page.waitForSelector('[data-pantalla="discursos"]');
  const actual = () => page.getAttribute(".discurso-actual", "data-video");
  assert.equal(await actual(), videos[0]);
  assert.match(await texto(page, ".discurso-actual p:not(.extracto)"), /^a · 2:00 · Sugerido: entero$/);
  const decisiones = () => cuenta.palabras.filter((w) => w[0] === "decidir-discursos").map((w) => JSON.parse(w[w.indexOf("--decisiones") + 1]));
  await page.keyboard.press("r");
  assert.equal(await actual(), videos[1]);
  await page.keyboard.press("e");
  assert.equal(await actual(), videos[2]);
  await page.keyboard.press("z");
  assert.equal(await actual(), videos[1], "deshacer vuelve al candidato que restauró");
  await page.keyboard.press("ArrowLeft");
  assert.equal(await actual(), videos[0]);
  await captura(page, "discursos-es");
  await esperar(async () => decisiones().length === 3);
  assert.deepEqual(decisiones(), [{ [videos[0]]: false }, { [videos[1]]: true }, { [videos[1]]: null }]);
  assert.equal(await texto(page, 'button[data-accion="terminar"]'), "Preparar tu corte · 1 entero, 2 recortados");
  await page.click('button[data-accion="terminar"]');
  // The undecided go together, by the suggestion; then the cut starts.
  await esperar(async () => decisiones().length === 4);
  assert.deepEqual(decisiones()[3], { [videos[1]]: false, [videos[2]]: true });
  const guardadas = await esperar(async () => {
    const f = JSON.parse(fs.readFileSync(path.join(p, "speech_overrides.json"), "utf8")).files;
    return Object.keys(f).length === 3 && f;
  }, 30000);
  assert.deepEqual(guardadas, { [videos[0]]: false, [videos[1]]: false, [videos[2]]: true });
  await esperar(async () => page.evaluate((d) => window.quelmora.seguimiento.job_table.get(d)?.comando === "armar", p));
  await page.evaluate((d) => window.quelmora.seguimiento.job_table.get(d).final, p);
  assert.deepEqual(errores, []);
  await contexto.close();
});

test("abrir carpetas soltadas en el inicio: ya en la lista, varias nuevas, parte de un proyecto, una carpeta de proyectos", { skip: omitir, timeout: 300000 }, async () => {
  const { url } = await banco();
  const x = proyecto("abrir-x", 1);
  const grupo = path.join(entorno.tmp, "grupo");
  const otros = ["y", "z", "w"].map((n) => path.join(grupo, n));
  for (const d of otros)
    execFileSync(ruvo(), ["crear", "--proyecto", d, "--nombre", path.basename(d), "--camara", `A=${path.join(path.dirname(x), "CamA")}`, "--sin-discursos"], { stdio: "ignore" });
  fs.mkdirSync(path.join(x, "Caldovia"), { recursive: true });
  const contexto = await entorno.navegador.newContext();
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [x] });
  await page.waitForSelector('main[data-motor="listo"]');
  const soltar = async (rutas) => {
    await page.click("aside .entrada >> nth=0");
    await page.waitForSelector('[data-pantalla="inicio"]');
    await page.evaluate((r) => window.quelmora.soltar(r), rutas);
  };
  const aviso = () => page.waitForSelector(".aviso-app").then((e) => e.textContent());
  const lista = () => page.evaluate(() => JSON.parse(localStorage.getItem("ruvo.prefs")).proyectos);

  await soltar([x + "/"]);
  assert.equal(await aviso(), "Ya estaba en tu lista");
  await page.waitForSelector(`.proyecto.actual[data-dir="${x}"]`);
  await page.waitForSelector(".aviso-app", { state: "detached" });
  await soltar(otros);
  assert.equal(await aviso(), "Se sumaron 3 proyectos a tu lista");
  assert.deepEqual(await lista(), [...otros, x]);
  await page.waitForSelector(`.proyecto.actual[data-dir="${otros[0]}"]`);

  await soltar([path.join(x, "Caldovia")]);
  await page.waitForSelector('[data-hoja="parte"]');
  assert.equal(await texto(page, '[data-hoja="parte"] p'), "Esta carpeta es parte del proyecto «abrir-x»: ábrelo a él.");
  await page.click('button[data-accion="abrir-ese"]');
  await page.waitForSelector(`.proyecto.actual[data-dir="${x}"]`);

  await soltar([grupo]);
  await page.waitForSelector('[data-hoja="contiene"]');
  assert.equal(await texto(page, '[data-hoja="contiene"] p'), "Aquí hay varios proyectos: elige uno.");
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem("ruvo.prefs")).carpetaAbrir), grupo);
  await page.keyboard.press("Escape");
  await page.waitForSelector('[data-hoja="contiene"]', { state: "detached" });
  assert.deepEqual(errores, []);
  await contexto.close();
});

test("una cámara quitada y vuelta a poner se guarda entera", { skip: omitir, timeout: 300000 }, async () => {
  const { url } = await banco();
  const p = proyecto("camaras", 1);
  const camA = path.join(path.dirname(p), "CamA");
  const contexto = await entorno.navegador.newContext();
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [p] });
  const cuenta = await contar_consultas(page);
  await page.waitForSelector('main[data-motor="listo"]');
  await page.click(`.proyecto[data-dir="${p}"]`);
  await page.waitForSelector('[data-pantalla="trabajo"]');
  await page.keyboard.press("Control+1");
  await page.waitForSelector('[data-pantalla="camaras"] .camara-ok');
  assert.equal(await page.isDisabled('button[data-accion="guardar"]'), true, "sin cambios no se guarda");
  await page.click(`button[data-quitar="${camA}"]`);
  await page.evaluate((r) => window.quelmora.soltar(r), [camA]);
  await page.waitForSelector('[data-pantalla="camaras"] .camara-ok');
  await page.click('button[data-accion="guardar"]');
  await page.waitForSelector('[data-pantalla="trabajo"]');
  const camaras = cuenta.palabras.filter((w) => w[0] === "camaras");
  assert.deepEqual(camaras, [["camaras", "--proyecto", p, "--camara", `CamA=${camA}`, "--entera", camA]]);
  await page.evaluate((d) => window.quelmora.seguimiento.pause_job(d), p);
  assert.deepEqual(errores, []);
  await contexto.close();
});


test("cambiar de idioma rehace los menús y a tamaño 1,3 un menú emergente cae bajo su botón, como al tamaño normal uno guardado fuera de la lista", { skip: omitir, timeout: 300000 }, async () => {
  const { url } = await banco();
  const p = proyecto("menus", 1);
  const contexto = await entorno.navegador.newContext();
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [p], tamano: 1.3 });
  await page.waitForSelector('main[data-motor="listo"]');
  const registro = async (orden) => (await (await fetch(new URL("registro", url))).json()).filter((r) => r.orden === orden);
  const titulos = async () => (await registro("plugin:menu|set")).map((r) => r.args.menus.map((m) => m.titulo).join(","));
  await esperar(async () => (await titulos()).length >= 1, 10000);
  assert.equal((await titulos()).at(-1), "Quelmora,Archivo,Edición,Visualización,Ventana,Ayuda");
  await page.click("aside .pie-barra .entrada >> nth=2");
  await page.selectOption('[data-pantalla="prefs"] select[name="idioma"]', "en");
  await esperar(async () => (await titulos()).at(-1) === "Quelmora,File,Edit,View,Window,Help", 10000);
  await page.click(`.proyecto[data-dir="${p}"]`);
  await page.waitForSelector('button[data-accion="mas"]');
  const caja = await page.$eval('button[data-accion="mas"]', (b) => { const r = b.getBoundingClientRect(); return { left: r.left, bottom: r.bottom }; });
  await page.click('button[data-accion="mas"]');
  const popup = await esperar(async () => (await registro("plugin:menu|popup")).at(-1), 10000);
  assert.deepEqual([popup.args.x, popup.args.y], [Math.round(caja.left * 1.3), Math.round((caja.bottom + 4) * 1.3)]);
  assert.deepEqual(popup.args.items.map((i) => i.texto), ["Cancel project…"]);
  // A stored size that is none of the list's draws at the normal size, and a pop-up menu falls
  // under its button at that size too.
  await page.evaluate(() => localStorage.setItem("ruvo.prefs", JSON.stringify({ ...JSON.parse(localStorage.getItem("ruvo.prefs")), tamano: 1.2 })));
  await page.reload();
  await page.waitForSelector('main[data-motor="listo"]');
  await esperar(() => page.zoom() === 1, 10000);
  await page.click(`.proyecto[data-dir="${p}"]`);
  await page.waitForSelector('button[data-accion="mas"]');
  const normal = await page.$eval('button[data-accion="mas"]', (b) => { const r = b.getBoundingClientRect(); return { left: r.left, bottom: r.bottom }; });
  const antes = (await registro("plugin:menu|popup")).length;
  await page.click('button[data-accion="mas"]');
  const otro = await esperar(async () => (await registro("plugin:menu|popup"))[antes], 10000);
  assert.deepEqual([otro.args.x, otro.args.y], [Math.round(normal.left), Math.round(normal.bottom + 4)]);
  assert.deepEqual(errores, []);
  await contexto.close();
});

test("cancelar un proyecto desde su menú: se pregunta, el motor lo descarta y sale de la lista", { skip: omitir, timeout: 300000 }, async () => {
  const { url } = await banco();
  const p = proyecto("cancelar", 1);
  const contexto = await entorno.navegador.newContext();
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [p] });
  await page.waitForSelector('main[data-motor="listo"]');
  await page.click(`.proyecto[data-dir="${p}"]`);
  await page.click('button[data-accion="mas"]');
  const popup = await esperar(async () => (await (await fetch(new URL("registro", url))).json()).filter((r) => r.orden === "plugin:menu|popup").at(-1), 10000);
  // The shell tells the page which entry was chosen, as the window does.
  const elegir = () => page.evaluate((id) => window.__quelmoraEvento("menu:elegido", JSON.stringify({ id })), popup.args.items[0].id);
  await elegir();
  await page.waitForSelector("[data-confirmar]");
  assert.equal(await texto(page, "[data-confirmar] h2"), "¿Cancelar «cancelar»?");
  await page.keyboard.press("Escape");
  await page.waitForSelector("[data-confirmar]", { state: "detached" });
  assert.ok(fs.existsSync(path.join(p, "proyecto.json")), "«no» no toca nada");
  await elegir();
  await page.click('[data-confirmar] button[data-respuesta="si"]');
  await page.waitForSelector('[data-pantalla="nuevo"]');
  assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem("ruvo.prefs")).proyectos), []);
  assert.equal(fs.existsSync(path.join(p, "proyecto.json")), false);
  assert.deepEqual(errores, []);
  await contexto.close();
});

test("la barra se aparta la primera vez que se abre la mesa de cada proyecto; el interruptor y Ctrl+Alt+S la traen", { skip: omitir, timeout: 600000 }, async () => {
  const { url } = await banco_comun();
  const [a, b] = await Promise.all([fondo.armarTresClips("barra-a", "Boda"), fondo.armarTresClips("barra-b", "Bautismo")]);
  const contexto = await entorno.navegador.newContext({ viewport: { width: 1400, height: 900 } });
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [a, b], guiaMesa: true });
  await page.waitForSelector('main[data-motor="listo"]');
  // What is drawn: the sidebar, where the open screen starts, and what the toggle offers.
  const visto = async (sel) => ({
    barra: await page.isVisible("aside.barra"),
    x: Math.round((await page.locator(sel).boundingBox()).x),
    boton: await page.getAttribute(".interruptor-barra", "title"),
  });
  const MOSTRAR = "Mostrar barra lateral (Ctrl+Alt+S)", OCULTAR = "Ocultar barra lateral (Ctrl+Alt+S)";
  const mesa = async (dir) => {
    await page.waitForFunction((d) => document.querySelector('[data-pantalla="mesa"]') && window.quelmora.seguimiento.abierto === d, dir);
    return visto('[data-pantalla="mesa"]');
  };
  assert.deepEqual(await visto("main.principal"), { barra: true, x: 232, boton: OCULTAR });

  // The first table of a project takes the whole window; the toggle brings the sidebar back over it.
  await page.click(`.proyecto[data-dir="${a}"]`);
  assert.deepEqual(await mesa(a), { barra: false, x: 0, boton: MOSTRAR });
  await captura(page, "barra-por-mesa");
  await page.click(".interruptor-barra");
  assert.deepEqual(await mesa(a), { barra: true, x: 232, boton: OCULTAR });
  // Another project's table gets out of the way once more, and so does the first one's after it.
  await page.click(`.proyecto[data-dir="${b}"]`);
  assert.deepEqual(await mesa(b), { barra: false, x: 0, boton: MOSTRAR });
  await page.keyboard.press("Control+Alt+s");
  assert.deepEqual(await mesa(b), { barra: true, x: 232, boton: OCULTAR });
  await page.click(`.proyecto[data-dir="${a}"]`);
  assert.deepEqual(await mesa(a), { barra: false, x: 0, boton: MOSTRAR });

  // Hidden by the table, the sidebar comes back on the project's other steps and stays away from
  // its table; the user's own preference is untouched.
  await page.keyboard.press("Control+Alt+s");
  await page.keyboard.press("Control+Alt+s");
  assert.deepEqual(await mesa(a), { barra: false, x: 0, boton: MOSTRAR });
  await page.keyboard.press("Control+4");
  await page.waitForSelector("#hoja [data-secuencia]");
  assert.equal(await page.isVisible("aside.barra"), true);
  await page.keyboard.press("Control+2");
  assert.deepEqual(await mesa(a), { barra: false, x: 0, boton: MOSTRAR });
  const oculta = () => page.evaluate(() => JSON.parse(localStorage.getItem("ruvo.prefs")).barraOculta);
  assert.equal(await oculta(), false);

  // Hidden by the user, it stays hidden everywhere, after a reload too, until the toggle, which on a
  // table shows it and clears both.
  await page.click(".interruptor-barra");
  await page.click("aside .entrada >> nth=0");
  await page.waitForSelector('[data-pantalla="inicio"]');
  await page.click(".interruptor-barra");
  assert.deepEqual(await visto("main.principal"), { barra: false, x: 0, boton: MOSTRAR });
  assert.equal(await oculta(), true);
  await page.reload();
  await page.waitForSelector('main[data-motor="listo"]');
  assert.deepEqual(await visto("main.principal"), { barra: false, x: 0, boton: MOSTRAR });
  await page.click(`.reciente[data-dir="${b}"]`);
  assert.deepEqual(await mesa(b), { barra: false, x: 0, boton: MOSTRAR });
  await page.click(".interruptor-barra");
  assert.deepEqual(await mesa(b), { barra: true, x: 232, boton: OCULTAR });
  assert.equal(await oculta(), false);
  assert.deepEqual(errores, []);
  await contexto.close();
});
