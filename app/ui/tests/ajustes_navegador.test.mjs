// The settings screen in Debian's Chromium against quelmora-banco and the real engine: the
// machine report from `diagnostico` (asked again for a new projects folder) and the power level
// reaching the next job's environment.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { omitir, entorno, banco, proyecto, esperar, abrir, ruvo, pid_del_trabajo } from "./banco.mjs";


test("ajustes: diagnóstico por carpeta y la potencia en el próximo trabajo", { skip: omitir, timeout: 600000 }, async () => {
  const { url } = await banco();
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
  assert.equal(await page.textContent("[data-maquina]"), `Procesador ${diag.nucleos} núcleos · ${diag.ram_gb} GB`);
  assert.ok(consultas.some((a) => a.length === 1 && a[0] === "diagnostico"));
  // A new projects folder asks again about that folder's disk.
  await page.evaluate((c) => {
    const p = JSON.parse(localStorage.getItem("ruvo.prefs"));
    localStorage.setItem("ruvo.prefs", JSON.stringify({ ...p, carpetaProyectos: c }));
  }, carpeta);
  await page.reload();
  await page.click('aside .pie-barra .entrada:has-text("Preferencias")');
  await esperar(() => consultas.some((a) => a[0] === "diagnostico" && a[1] === "--proyecto" && a[2] === carpeta));
  assert.equal(await page.textContent("[data-carpeta]"), carpeta);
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
