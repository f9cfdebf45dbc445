// The settings screen in Debian's Chromium against quelmora-banco and the real engine: the
// machine report from `diagnostico` (asked again for a new projects folder) and the power level
// reaching the next job's environment.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { config, omitir, entorno, banco_comun, proyecto, esperar, abrir, ruvo, pid_del_trabajo } from "./banco.mjs";


test("ajustes: diagnóstico por carpeta y la potencia en el próximo trabajo", { skip: omitir, timeout: 600000 }, async () => {
  const { url } = await banco_comun();
  const dir = proyecto("ajustes", 30);
  const carpeta = path.join(entorno.tmp, "proyectos-nuevos");
  fs.mkdirSync(carpeta, { recursive: true });
  const contexto = await entorno.navegador.newContext();
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [dir] });
  const consultas = [];
  await page.route("**/invoke", async (route) => {
    const c = JSON.parse(route.request().postData() || "{}");
    if (c.comando === "motor_consultar") consultas.push(c.args.args);
    try {
      await route.fulfill({ response: await route.fetch() });
    } catch {
      // the page or its context closed first
    }
  });
  await page.waitForSelector('main[data-motor="listo"]');
  await page.click('aside .pie-barra .entrada:has-text("Preferencias")');
  await page.waitForSelector('[data-pantalla="prefs"] [data-maquina]');
  const diag = JSON.parse(execFileSync(ruvo(), ["diagnostico"], { encoding: "utf8" }).split("\n").filter(Boolean).find((l) => l.includes('"resultado"')));
  assert.equal(await page.textContent("[data-maquina]"), `${diag.nucleos} núcleos · ${Math.round(diag.ram_gb)} GB`);
  // The free space in the page's number format. Other tests write to the same disk meanwhile: it
  // moves a little between the page's reading and this one.
  const libre = await page.textContent("[data-libre]");
  assert.match(libre, /^\d{1,3}(\.\d{3})*(,\d+)? GB$/);
  const mostrado = Number(libre.replace(/ GB$/, "").replace(/\./g, "").replace(",", "."));
  assert.ok(Math.abs(mostrado - diag.disco_libre_gb) < 1, `${libre} against ${diag.disco_libre_gb} GB`);
  assert.ok(consultas.some((a) => a.length === 1 && a[0] === "diagnostico"));
  // A new projects folder asks again about that folder's disk.
  await page.evaluate((c) => {
    const p = JSON.parse(localStorage.getItem("ruvo.prefs"));
    localStorage.setItem("ruvo.prefs", JSON.stringify({ ...p, carpetaProyectos: c }));
  }, carpeta);
  await page.reload();
  await page.click('aside .pie-barra .entrada:has-text("Preferencias")');
  await esperar(() => consultas.some((a) => a[0] === "diagnostico" && a[1] === "--proyecto" && a[2] === carpeta));
  assert.equal(await page.getAttribute("[data-carpeta]", "data-carpeta"), carpeta);
  // The light power level reaches the next job as QUELMORA_POTENCIA.
  await page.click('[data-potencia="liviana"]');
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem("ruvo.prefs")).potencia), "liviana");
  await page.evaluate((d) => window.quelmora.seguimiento.start_job(d, "analizar"), dir);
  const pid = await esperar(() => pid_del_trabajo(dir), 60000);
  const entorno_del = fs.readFileSync(`/proc/${pid}/environ`, "utf8").split("\0");
  assert.ok(entorno_del.includes("QUELMORA_POTENCIA=liviana"), entorno_del.filter((x) => x.startsWith("QUELMORA")).join(" "));
  await esperar(() => !pid_del_trabajo(dir), 300000);
  assert.deepEqual(errores, []);
  await contexto.close();
});

test("ajustes: cada control en su renglón, el idioma una vez, el tamaño de la interfaz y la potencia", { skip: omitir, timeout: 300000 }, async () => {
  const { url } = await banco_comun();
  const carpeta = path.join(entorno.tmp, "una-carpeta-de-proyectos-con-un-nombre-largo");
  const contexto = await entorno.navegador.newContext({ viewport: { width: 1024, height: 800 } });
  const { page, errores } = await abrir(contexto, url, { idioma: "es", carpetaProyectos: carpeta });
  await page.waitForSelector('main[data-motor="listo"]');
  await page.click('aside .pie-barra .entrada:has-text("Preferencias")');
  await page.waitForSelector('[data-pantalla="prefs"] [data-maquina]');
  const prefs = page.locator('[data-pantalla="prefs"]');
  // The language once, as a select; the sections in order, each a card of rows.
  assert.equal(await prefs.locator('select[name="idioma"]').count(), 1);
  assert.equal(await prefs.locator("[data-idioma]").count(), 0);
  assert.deepEqual(await prefs.locator("h3").allTextContents(), ["General", "Rendimiento", "Esta computadora"]);
  const rotulos = await prefs.locator(".tarjeta").first().locator(".fila > .rotulo-fila").allTextContents();
  assert.deepEqual(rotulos, ["Idioma de la app", "Tamaño de la interfaz", "Avisar cuando termine un análisis", "Volumen de los avisos", "Volumen del clic", "Carpeta de proyectos"]);
  // Each control of the first card sits on a line of its own: no two rows share a line.
  const cajas = await prefs.locator(".tarjeta").first().locator(".fila").evaluateAll((l) => l.map((e) => e.getBoundingClientRect()).map((r) => [r.top, r.bottom]));
  for (let i = 1; i < cajas.length; i++) assert.ok(cajas[i][0] >= cajas[i - 1][1] - 0.5, JSON.stringify(cajas));
  // Whether the speech model is found, as the engine's diagnosis says, in the new-project notice's words.
  const voz = prefs.locator("[data-modelo-voz]");
  assert.equal(await voz.getAttribute("data-modelo-voz"), "no");
  assert.equal(await voz.textContent(), "Modelo de voz (Whisper)No está instalado: el análisis no escucha el audio de los clips, no encuentra discursos ni " +
    `coloca el audio de las grabadoras. Para usarlo, pon el modelo (config.json, model.safetensors y tokenizer.json) en ${path.join(config.recursos, "motor", "modelos", "whisper-base")} ` +
    "y vuelve a abrir esta pantalla. No se descarga nada.");
  // The folder: the last 43 characters after "…", the whole path as tooltip.
  assert.ok(carpeta.length > 44);
  assert.equal(await prefs.locator("[data-carpeta]").textContent(), `…${carpeta.slice(-43)}`);
  assert.equal(await prefs.locator("[data-carpeta]").getAttribute("title"), carpeta);
  // The interface size: four sizes, the choice kept and applied: the heading's drawn height
  // follows each size, and a start with a size stored draws at that size.
  assert.deepEqual(await prefs.locator('select[name="tamano"] option').allTextContents(), ["Pequeño", "Normal", "Grande", "Muy grande"]);
  const dibujado = () => prefs.locator("h2").evaluate((h) => h.getBoundingClientRect().height * window.devicePixelRatio);
  const normal = await dibujado();
  for (const z of [0.9, 1.3, 1.15]) {
    await prefs.locator('select[name="tamano"]').selectOption(String(z));
    await esperar(async () => Math.abs((await dibujado()) / normal - z) < 0.06, 10000).catch(() => {});
    assert.ok(Math.abs((await dibujado()) / normal - z) < 0.06, `${z}: ${await dibujado()} px contra ${normal}`);
  }
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem("ruvo.prefs")).tamano), 1.15);
  await page.reload();
  await page.click('aside .pie-barra .entrada:has-text("Preferencias")');
  await esperar(async () => Math.abs((await dibujado()) / normal - 1.15) < 0.06, 10000).catch(() => {});
  assert.ok(Math.abs((await dibujado()) / normal - 1.15) < 0.06, `al inicio: ${await dibujado()} px contra ${normal}`);
  await page.screenshot({ path: path.join(config.capturas, "ajustes-grande-es.png") });
  // The power: its description follows the stop.
  await page.click('[data-potencia="equilibrada"]');
  assert.match(await prefs.locator("[data-potencia-desc]").textContent(), /^Usa la mitad del procesador\./);
  assert.equal(await prefs.locator('input[name="potencia"]').getAttribute("aria-valuetext"), "Equilibrado");
  await prefs.locator('select[name="tamano"]').selectOption("1");
  await page.screenshot({ path: path.join(config.capturas, "ajustes-es.png"), fullPage: true });
  assert.deepEqual(errores, []);
  await contexto.close();
});
