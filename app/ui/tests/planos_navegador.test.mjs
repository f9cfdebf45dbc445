// The shot player on a real `cuadros` job, the free-space dialog on real `espacio`/`liberar`, and
// the trust report viewer on a real `confianza`, in Debian's Chromium against quelmora-banco.
import { it as test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { juntas, omitir, entorno, banco_comun, esperar, abrir, fondo, ruvo, pid_del_trabajo } from "./banco.mjs";
import { proyecto_con_corte_fondo, abrir_revision } from "./corte_comun.mjs";

const texto = (page, sel) => page.locator(sel).first().textContent();
// The `ruvo cuadros` processes still running on project `dir`.
const ruvos = (dir) => fs.readdirSync("/proc").filter((n) => /^\d+$/.test(n)).filter((pid) => {
  try {
    const args = fs.readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0");
    return args[0].endsWith("motor/ruvo") && args[1] === "cuadros" && args.includes(dir);
  } catch {
    return false;
  }
}).join(" ");

// A bridge, a project with a real cut, and its cut-ready screen; `ordenes` collects the engine
// command lines the page sends through `comando`.
async function al_corte(nombre, segundos, prefs = {}, comando = null) {
  const { url } = await banco_comun();
  const dir = await proyecto_con_corte_fondo(nombre, segundos);
  const contexto = await entorno.navegador.newContext({ viewport: { width: 1200, height: 900 } });
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [dir], ...prefs });
  const ordenes = [];
  if (comando)
    await page.route("**/invoke", async (route) => {
      const c = JSON.parse(route.request().postData() || "{}");
      if (c.comando === comando) ordenes.push(c.args.args);
      try {
        await route.fulfill({ response: await route.fetch() });
      } catch {
        // the page or its context closed first
      }
    });
  await page.waitForSelector('main[data-motor="listo"]');
  await abrir_revision(page, dir);
  await page.waitForSelector('[data-pantalla="revision"] .hoja-contactos .plano');
  return { page, errores, dir, contexto, ordenes };
}

// Each test has its own project and page on the file's one bridge: they run side by side.
juntas("planos, espacio e informe", 4, () => {

test("el reproductor de planos sobre un trabajo real de cuadros", { skip: omitir, timeout: 900000 }, async () => {
  const { page, errores, dir, contexto } = await al_corte("planos", 40);
  // The chunks the page fetches: each starts with FF D8 FF.
  const trozos = [];
  page.on("response", async (r) => {
    if (!/cuadros/.test(decodeURIComponent(r.url()))) return;
    const b = await r.body().catch(() => null);
    if (b) trozos.push(b);
  });
  const n = await page.locator(".hoja-contactos .plano").count();
  await page.click(".hoja-contactos .plano >> nth=-1");
  await page.waitForSelector('.reproductor [data-posicion]');
  assert.equal(await texto(page, "[data-posicion]"), `${n} de ${n}`);
  await page.waitForSelector("[data-barra]", { timeout: 60000 });
  // every chunk of the 40 s file (4 s each) arrives
  await esperar(() => trozos.length >= 10, 120000);
  for (const b of trozos) assert.deepEqual([...b.subarray(0, 3)], [0xff, 0xd8, 0xff]);
  // Dragging draws cached frames on the canvas without waiting for the video.
  const barra = await page.locator("[data-barra]").boundingBox();
  const y = barra.y + barra.height / 2;
  // the drag starts on the open shot's own range: the other shots over the bar are buttons
  const rango = await page.locator("[data-barra] .rango").boundingBox();
  await page.mouse.move(rango.x + rango.width / 2, y);
  await page.mouse.down();
  let dibujado = false;
  for (let i = 0; i < 100 && !dibujado; i++) {
    await page.mouse.move(barra.x + barra.width * (0.3 + (i % 10) / 20), y);
    await page.waitForTimeout(50);
    dibujado = await page.evaluate(() => getComputedStyle(document.querySelector("canvas.previa")).visibility === "visible");
  }
  assert.ok(dibujado, "a cached frame was drawn while dragging");
  // Releasing 10 s past the shot's end plays on instead of looping.
  const duracion = await page.evaluate(() => document.querySelector("video").duration);
  const clave = await page.getAttribute(".reproductor", "data-clave");
  const plano = await page.evaluate(async ([d, k]) => (await window.quelmora.motor.engine_query("hoja", "--proyecto", d)).planos.find((p) => p.clave === k), [dir, clave]);
  const suelta = Math.min(duracion - 1, plano.fin + 10);
  if (suelta > plano.fin + 1) {
    await page.mouse.move(barra.x + (barra.width * suelta) / duracion, y);
    await page.mouse.up();
    await page.evaluate(() => document.querySelector("video").play());
    await esperar(() => page.evaluate((s) => document.querySelector("video").currentTime > s + 0.3, suelta), 20000);
    assert.ok(await page.evaluate((f) => document.querySelector("video").currentTime > f, plano.fin));
  } else {
    await page.mouse.up();
  }
  // The right arrow on the last shot opens the first.
  await page.keyboard.press("ArrowRight");
  await esperar(async () => (await texto(page, "[data-posicion]")) === `1 de ${n}`);
  // Closing cancels the job: no `ruvo cuadros` is left.
  await page.keyboard.press("Escape");
  await page.waitForSelector(".reproductor", { state: "detached" });
  await esperar(() => ruvos(dir) === "", 30000);
  assert.deepEqual(errores, []);
  await contexto.close();
});

test("liberar espacio con espacio y liberar reales, y el visor de nuevo", { skip: omitir, timeout: 900000 }, async () => {
  const { page, errores, contexto, ordenes: cuenta } = await al_corte("espacio", 90, {}, "motor_iniciar");
  await page.waitForSelector("[data-espacio]");
  assert.match(await texto(page, "[data-espacio]"), /^Ocupa \d+ MB$/);
  await page.click("[data-espacio]");
  // 90 s of footage leave a few megabytes of viewer copies: the question, then the done panel.
  await page.waitForSelector('[role="alertdialog"][data-panel="pregunta"]');
  await page.click('[data-accion="liberar"]');
  await page.waitForSelector('[data-panel="hecho"]');
  assert.match(await texto(page, '[data-panel="hecho"] h2'), /^Liberaste \d+ MB en «espacio»$/);
  await page.click('[data-panel="hecho"] button');
  // paused now: the dialog offers to prepare the viewer again, which runs `medios --reanudar`
  await page.click("[data-espacio]");
  await page.waitForSelector('[data-panel="pausa"]');
  await page.click('[data-accion="preparar-visor"]');
  await esperar(() => cuenta.some((a) => a[0] === "medios" && a.includes("--reanudar")));
  assert.deepEqual(errores, []);
  await contexto.close();
});

test("liberar mientras corre un análisis da el panel de ocupado, aunque el marco pase al panel del trabajo", { skip: omitir, timeout: 900000 }, async () => {
  const { page, errores, dir, contexto } = await al_corte("ocupado", 90);
  await page.waitForSelector("[data-espacio]");
  await page.click("[data-espacio]");
  await page.waitForSelector('[role="alertdialog"][data-panel="pregunta"]');
  // An analysis started from the command line, held stopped so it is still running when the
  // dialog asks to free.
  // Its analysis read again (without the stored one) lasts long enough to be caught running.
  fs.rmSync(path.join(dir, "footage_analysis.json"), { force: true });
  const analisis = spawn(ruvo(), ["analizar", "--proyecto", dir], { stdio: "ignore", detached: true, env: { ...process.env, XDG_DATA_HOME: path.join(entorno.tmp, "datos") } });
  try {
    await esperar(() => pid_del_trabajo(dir), 120000);
    // Stopped only once it holds the project's lock (its job record comes a moment before).
    const tiene = () => {
      try {
        return fs.readFileSync(path.join(dir, ".ruvo.lock"), "utf8").split(" ")[0] === String(analisis.pid);
      } catch {
        return false;
      }
    };
    await esperar(tiene, 120000);
    process.kill(-analisis.pid, "SIGSTOP");
    const antes = fs.readdirSync(dir).sort();
    await page.click('[data-accion="liberar"]');
    await page.waitForSelector('[data-panel="ocupado"]');
    assert.equal(await texto(page, '[data-panel="ocupado"] [role="status"]'), "Espera a que termine el trabajo en curso para liberar espacio.");
    // The frame read the state, saw the job and moved the project to its job panel: the dialog stays.
    await page.waitForSelector('[data-pantalla="trabajo"]', { timeout: 60000 });
    assert.equal(await page.locator('[data-panel="ocupado"]').count(), 1);
    const ahora = fs.readdirSync(dir).sort();
    assert.deepEqual(antes.filter((n) => !ahora.includes(n)), [], "nothing was freed");
    await page.click('[data-panel="ocupado"] button');
    await page.waitForSelector('[role="alertdialog"]', { state: "detached" });
  } finally {
    try {
      process.kill(-analisis.pid, "SIGKILL");
    } catch {
      // already gone
    }
  }
  assert.deepEqual(errores, []);
  await contexto.close();
});

test("el informe de confianza: cargar, guardar en inglés, sin corte", { skip: omitir, timeout: 900000 }, async () => {
  const { page, errores, dir, contexto, ordenes: consultas } = await al_corte("informe", 20, { idioma: "en" }, "motor_consultar");
  await page.click('[data-accion="ver-informe"]');
  await page.waitForSelector(".informe-caja .inf-fila");
  assert.equal(await texto(page, ".informe-cab h2"), "Trust report");
  await page.click('[data-accion="guardar-informe"]');
  await page.waitForSelector('.informe-pie [role="status"]');
  assert.equal(await texto(page, '.informe-pie [role="status"]'), "Report saved in the project folder.");
  const guardar = consultas.find((a) => a.includes("--guardar"));
  assert.deepEqual(guardar, ["confianza", "--proyecto", dir, "--guardar", "--idioma", "en"]);
  const pagina = fs.readdirSync(dir).find((f) => f.endsWith(".html"));
  assert.ok(pagina, "the page is in the project folder");
  assert.match(fs.readFileSync(path.join(dir, pagina), "utf8"), /lang="en"|Trust report/);
  // Escape closes only the dialog: the screen underneath stays.
  await page.keyboard.press("Escape");
  await page.waitForSelector(".informe-caja", { state: "detached" });
  assert.equal(await page.locator('[data-pantalla="revision"]').count(), 1);
  // A project without a cut: no foot.
  const crudo = await fondo.proyecto("sin-corte", 1);
  const r = await page.evaluate(async (d) => window.quelmora.motor.engine_query("confianza", "--proyecto", d), crudo);
  assert.equal(r.sin_corte, true);
  assert.deepEqual(errores, []);
  await contexto.close();
});
});
