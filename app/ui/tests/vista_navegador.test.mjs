// The live view in Debian's Chromium against quelmora-banco and the real engine: the clip being
// measured plays through the media server, with its bar and the panel of what the engine sees;
// while the cut is built, the picture of the shot being decided with its verdict.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { config, omitir, entorno, banco, proyecto, abrir, esperar, clip, ruvo } from "./banco.mjs";

test("la vista de un clip: el video suena, su barra y lo que ve ahora", { skip: omitir, timeout: 600000 }, async () => {
  const { url } = await banco();
  const p = proyecto("vista-uno", 40);
  const contexto = await entorno.navegador.newContext();
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [p], vista: "uno" });
  await page.waitForSelector('main[data-motor="listo"]');
  await page.click(`.reciente[data-dir="${p}"]`);
  await page.click('button[data-accion="retomar"]');
  await page.waitForSelector('[data-corriendo="si"]');
  // The clip itself, from the media server, plays with its metadata loaded.
  const clip = path.join(path.dirname(p), "CamA", "C0001.mp4");
  await page.waitForFunction(() => (document.querySelector(".visor-cuadro video")?.readyState || 0) >= 2, null, { timeout: 180000 });
  const src = await page.$eval(".visor-cuadro video", (v) => v.src);
  assert.ok(src.endsWith(`/${encodeURIComponent(clip)}`), src);
  assert.equal(await page.$eval(".visor-cuadro", (e) => e.dataset.clip), clip);
  assert.equal(await page.locator(".visor-base .nombre").textContent(), "C0001");
  assert.equal(await page.locator(".mide h3").textContent(), "Lo que ve ahora");
  assert.match(await page.locator(".mide .archivo").textContent(), /^C0001\.mp4( · \d+:\d\d)?$/);
  await page.screenshot({ path: path.join(config.capturas, "vista-uno.png") });
  await page.click('button[data-accion="pausar"]');
  await page.waitForSelector('button[data-accion="retomar"]', { timeout: 60000 });
  assert.deepEqual(errores, []);
  await contexto.close();
});

// Every picture the live view loads while a job runs, with the job's command and the panel beside
// it at that moment: the cut of a small event is over in a fraction of a second.
function anotar_cuadros() {
  window.__cuadros = [];
  document.addEventListener("load", (e) => {
    const img = e.target;
    if (img.tagName !== "IMG" || !img.closest('[data-corriendo="si"] .visor')) return;
    const rec = [...(window.quelmora?.seguimiento?.job_table?.values() || [])].find((r) => !r.fin);
    const mide = document.querySelector(".visor .mide");
    window.__cuadros.push({
      comando: rec?.comando, src: decodeURIComponent(img.src), ancho: img.naturalWidth, alto: img.naturalHeight,
      titulo: mide?.querySelector("h3")?.textContent, veredicto: mide?.querySelector(".veredicto")?.textContent,
    });
  }, true);
}

// Off for now: a small event's cut ends about 0.2 s after its first decision, and its one frame
// races that end (lost most times on a busy machine); it comes back when a cut's good end hands
// over a frame still being read.
test("al armar el corte se ve el plano que decide, con su veredicto", { skip: omitir, timeout: 600000 }, async () => {
  const { url } = await banco();
  // Two cameras of three clips: a cut of a few shots, decided from the analysis' curves.
  const dir = path.join(entorno.tmp, "vista-armar");
  for (const [cam, fuente] of [["CamA", "testsrc2"], ["CamB", "testsrc"]])
    for (const n of ["a", "b", "c"]) clip(path.join(dir, cam, `${n}.mp4`), 20, fuente);
  const p = path.join(dir, "p");
  execFileSync(ruvo(), ["crear", "--proyecto", p, "--nombre", "Vista al armar", "--camara", `A=${path.join(dir, "CamA")}`,
    "--camara", `B=${path.join(dir, "CamB")}`, "--sin-transcribir", "--sin-discursos"], { stdio: "ignore" });
  const contexto = await entorno.navegador.newContext();
  await contexto.addInitScript(anotar_cuadros);
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [p] });
  await page.waitForSelector('main[data-motor="listo"]');
  await page.click(`.reciente[data-dir="${p}"]`);
  // The analysis, then the cut it starts by itself, in the same panel.
  await page.click('button[data-accion="retomar"]');
  const armado = () => page.evaluate((d) => {
    const r = window.quelmora.seguimiento.job_table.get(d);
    return r?.comando === "armar" ? r.fin || null : null;
  }, p);
  assert.equal(await esperar(armado, 400000), "ok");
  const cuadros = (await page.evaluate(() => window.__cuadros)).filter((c) => c.comando === "armar");
  assert.ok(cuadros.length > 0, "ningún cuadro mientras se armaba el corte");
  for (const c of cuadros) {
    assert.ok(c.ancho > 0 && c.alto > 0, JSON.stringify(c));
    assert.match(c.src, new RegExp(`${path.join(p, "vista")}/hoja-\\d+\\.jpg`));
    assert.equal(c.titulo, "Lo que ve ahora");
    assert.match(c.veredicto, /^(Elegido|Queda afuera · .+)$/);
  }
  assert.deepEqual(errores, []);
  await contexto.close();
});
