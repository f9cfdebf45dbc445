// The interface in Debian's Chromium against quelmora-banco, with the real engine behind it: job
// events reach the JobTrack, a second project's job waits for the first, and a quit during an
// analysis pauses it and starts it again at the next start. Screenshots go to build/capturas/.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { config, omitir, entorno, banco, proyecto, esperar, ruvo, pid_del_trabajo, abrir as abrir_pagina } from "./banco.mjs";

const registro = (page, carpeta) =>
  page.evaluate((c) => {
    const r = window.quelmora.seguimiento.job_table.get(c);
    return r && { fin: r.fin, enCola: r.enCola, global: r.global, etapas: r.etapas.length, etapa: r.etapa, retomado: r.retomado, id: r.id };
  }, carpeta);

const estado_de = (p) => JSON.parse(execFileSync(ruvo(), ["estado", "--proyecto", p], { encoding: "utf8" }).split("\n").find((l) => l.includes('"resultado"')));

async function abrir(contexto, url, idioma, proyectos) {
  const r = await abrir_pagina(contexto, url, { ...(idioma ? { idioma } : {}), ...(proyectos ? { proyectos } : {}) });
  await r.page.waitForSelector('main[data-motor="listo"]');
  return r;
}

test("los eventos reales llenan el JobTrack y un segundo proyecto espera", { skip: omitir, timeout: 600000 }, async () => {
  const { url } = await banco();
  const a = proyecto("a", 3), b = proyecto("b", 3);
  const contexto = await entorno.navegador.newContext();
  for (const idioma of ["es", "en"]) {
    const { page } = await abrir(contexto, url, idioma);
    await page.screenshot({ path: path.join(config.capturas, `inicio-${idioma}.png`) });
    await page.close();
  }
  const { page, errores } = await abrir(contexto, url, "es", [a, b]);
  // Framework operations: the gate list decides, the bridge records what passed.
  const gate = await page.evaluate(async () => {
    const q = window.quelmora;
    const r = [];
    for (const [orden, args] of [["plugin:opener|open_url", { url: "https://quelmora.app/" }], ["plugin:process|exit", {}], ["plugin:opener|open_url", { url: "file:///etc/passwd" }]])
      r.push(await q.invoke(orden, args).then(() => "ok", (e) => String(e)));
    return r;
  });
  assert.deepEqual(gate, ["ok", "operación no permitida: plugin:process|exit", "dirección no permitida"]);
  // The frame's own menu description and its interface size at start pass too.
  const llamadas = await (await fetch(new URL("registro", url))).json();
  assert.deepEqual(llamadas.filter((r) => r.orden === "plugin:webview|set_webview_zoom").map((r) => r.args), [{ value: 1 }, { value: 1 }, { value: 1 }]);
  const pasaron = llamadas.filter((r) => r.orden !== "plugin:menu|set" && r.orden !== "plugin:webview|set_webview_zoom");
  assert.deepEqual(pasaron, [{ orden: "plugin:opener|open_url", args: { url: "https://quelmora.app/" } }]);
  await page.evaluate(([a, b]) => {
    const s = window.quelmora.seguimiento;
    window.__analisis = { a: s.start_job(a, "analizar"), b: s.start_job(b, "analizar") };
  }, [a, b]);
  // The analysis record of a project, however the project's record changed since.
  const analisis = (p) =>
    page.evaluate(async (p) => {
      const r = await window.__analisis[p];
      await r.final;
      return { fin: r.fin, global: r.global, etapa: r.etapa, id: r.id };
    }, p);
  const primero = await esperar(async () => { const r = await registro(page, a); return r && r.etapas > 0 && r; });
  assert.equal(primero.enCola, false);
  const segundo = await registro(page, b);
  assert.equal(segundo.enCola, true, "el segundo proyecto espera");
  await page.waitForFunction((b) => document.querySelector(`.proyecto[data-dir="${b}"] .estado`)?.textContent === "En espera", b);
  await page.screenshot({ path: path.join(config.capturas, "trabajos-es.png") });
  const finA = await analisis("a");
  assert.equal(finA.fin, "ok");
  assert.equal(finA.global, 1);
  assert.ok(finA.etapa?.nombre?.es, "la etapa trae su nombre en los dos idiomas");
  // The finished analysis is followed by its cut, which starts before the queued project does.
  await esperar(async () => { const r = await registro(page, a); return r?.id !== finA.id && r; });
  const corteA = await page.evaluate(async (c) => {
    const r = window.quelmora.seguimiento.job_table.get(c);
    await r.final;
    return { comando: r.comando, fin: r.fin, id: r.id };
  }, a);
  assert.deepEqual([corteA.comando, corteA.fin], ["armar", "ok"]);
  // When the first project's work ends, the queued one starts as a fresh record.
  const finB = await esperar(async () => { const r = await registro(page, b); return r?.fin && r; });
  assert.equal(finB.fin, "ok");
  const numero = (id) => Number(id.slice(1));
  assert.ok(numero(finB.id) > numero(corteA.id), "la cola espera también al corte del primero");
  assert.notEqual(finB.id, segundo.id);
  assert.deepEqual(errores, []);
  await contexto.close();
});

test("salir a mitad del análisis lo pausa y lo retoma al volver a abrir", { skip: omitir, timeout: 600000 }, async () => {
  const primero = await banco();
  const carpeta = proyecto("largo", 80);
  const contexto = await entorno.navegador.newContext();
  const { page } = await abrir(contexto, primero.url);
  await page.evaluate((c) => window.quelmora.seguimiento.start_job(c, "analizar"), carpeta);
  await esperar(async () => { const r = await registro(page, carpeta); return r && r.global > 0 && !r.fin; });
  // The quit: the shell writes "pausar", waits for the engine's end and exits.
  await fetch(new URL("salir", primero.url), { method: "POST" }).catch(() => {});
  const salida = await new Promise((ok) => primero.proceso.once("exit", ok));
  assert.equal(salida, 0);
  const pausado = await esperar(async () => { const r = await registro(page, carpeta); return r?.fin && r; }, 30000);
  assert.equal(pausado.fin, "pausado");
  const prefs = await page.evaluate(() => JSON.parse(localStorage.getItem("ruvo.prefs")));
  assert.deepEqual(prefs.reanudar, { [carpeta]: "analizar" });
  await page.close();

  // The next start, on the same origin: the analysis starts again by itself, as resumed.
  const segundo = await banco(primero.puerto);
  const ficha = (u) => new URL(u).pathname.split("/")[1];
  assert.match(ficha(segundo.url), /^[0-9a-f]{32}$/);
  assert.notEqual(ficha(segundo.url), ficha(primero.url), "una ficha nueva en cada inicio");
  const otra = await abrir(contexto, segundo.url);
  const retomado = await esperar(async () => { const r = await registro(otra.page, carpeta); return r && r; }, 30000);
  assert.equal(retomado.retomado, true);
  const fin = await esperar(async () => { const r = await registro(otra.page, carpeta); return r?.fin && r; });
  assert.equal(fin.fin, "ok");
  assert.deepEqual(await otra.page.evaluate(() => JSON.parse(localStorage.getItem("ruvo.prefs")).reanudar), {});
  await contexto.close();
});

// A reloaded page counts its jobs from the start again while the shell still runs the ones the
// load before started: the new job must not take an old one's place.
test("tras recargar la página, un trabajo nuevo no toma el lugar del que sigue corriendo, y salir pausa los dos", { skip: omitir, timeout: 600000 }, async () => {
  const { url, proceso } = await banco();
  // Long enough for the first analysis to outlast the reload and the second job's start.
  const antes = proyecto("antes", 300), despues = proyecto("despues", 80);
  const contexto = await entorno.navegador.newContext();
  const { page } = await abrir(contexto, url, "es", [antes, despues]);
  const empezar = (c) => page.evaluate((c) => window.quelmora.seguimiento.start_job(c, "analizar"), c);
  const corre = (c) => esperar(async () => { const r = await registro(page, c); return r && r.global > 0 && !r.fin && r; });
  await empezar(antes);
  await corre(antes);
  await page.reload();
  await page.waitForSelector('main[data-motor="listo"]');
  await empezar(despues);
  // The new job hears only its own events: the one before the reload is still running beside it.
  const nuevo = await corre(despues);
  assert.ok(pid_del_trabajo(antes), "the analysis from before the reload still runs");
  // The quit pauses every job the shell runs, the one from before the reload too.
  await fetch(new URL("salir", url), { method: "POST" }).catch(() => {});
  assert.equal(await new Promise((ok) => proceso.once("exit", ok)), 0);
  assert.equal((await esperar(async () => { const r = await registro(page, despues); return r?.fin && r; }, 30000)).fin, "pausado");
  for (const c of [antes, despues]) {
    await esperar(async () => pid_del_trabajo(c) === null, 30000);
    assert.equal(estado_de(c).trabajo?.estado, "pausado", c);
  }
  assert.ok(nuevo.etapas > 0);
  await contexto.close();
});

test("un <video> reproduce un clip del proyecto desde el servidor de medios y salta por rangos", { skip: omitir, timeout: 300000 }, async () => {
  const { url } = await banco();
  const p = proyecto("medios", 2);
  // Lossless, so the clip is far larger than what a short play buffers: the seek needs a range.
  const clip = path.join(p, "grande.mp4");
  execFileSync("ffmpeg", ["-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=40",
    "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-pix_fmt", "yuv420p", clip]);
  const contexto = await entorno.navegador.newContext();
  const page = await contexto.newPage();
  const respuestas = [];
  page.on("response", (r) => {
    if (r.url().includes("grande.mp4")) respuestas.push({ estado: r.status(), rango: r.request().headers()["range"] ?? null });
  });
  await page.goto(url);
  await page.waitForFunction(() => window.quelmora?.invoke);
  const r = await page.evaluate(async ([p, clip]) => {
    const q = window.quelmora;
    const base = await q.invoke("videos_base", {});
    const v = document.createElement("video");
    v.muted = true;
    v.preload = "metadata";
    document.body.append(v);
    const espera = (evento) => new Promise((ok, mal) => {
      v.addEventListener(evento, ok, { once: true });
      v.addEventListener("error", () => mal(new Error(`error ${v.error?.code}`)), { once: true });
    });
    // Nothing is served before the shell has run something for the project.
    v.src = base + "/" + encodeURIComponent(clip);
    const antes = await espera("loadedmetadata").then(() => "cargó", (e) => String(e));
    await q.invoke("motor_consultar", { args: ["estado", "--proyecto", p] }).catch(() => {});
    v.src = base + "/" + encodeURIComponent(clip);
    await espera("loadeddata");
    await v.play();
    await new Promise((ok) => setTimeout(ok, 300));
    v.pause();
    v.currentTime = 35;
    await espera("seeked");
    return { antes, duracion: v.duration, tiempo: v.currentTime, ancho: v.videoWidth };
  }, [p, clip]);
  assert.equal(r.antes, "Error: error 4");
  assert.ok(Math.abs(r.duracion - 40) < 0.5, `duración ${r.duracion}`);
  assert.ok(Math.abs(r.tiempo - 35) < 0.5, `tiempo ${r.tiempo}`);
  assert.equal(r.ancho, 640);
  const servidas = respuestas.filter((x) => x.estado !== 404);
  assert.ok(servidas.length >= 1);
  assert.ok(servidas.every((x) => x.estado === 206 && x.rango?.startsWith("bytes=")), JSON.stringify(respuestas));
  // The seek asked for a range that does not start at the beginning.
  assert.ok(servidas.some((x) => !x.rango.startsWith("bytes=0-")), JSON.stringify(respuestas));
  await page.close();
});
