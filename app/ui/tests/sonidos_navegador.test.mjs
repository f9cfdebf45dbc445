// The interface's sounds in Debian's Chromium against quelmora-banco: every sound is served, a
// click in the main area plays its sound, notices and clicks follow the stored volumes and the
// repeat rules.
import { test } from "node:test";
import assert from "node:assert/strict";
import { omitir, entorno, banco, abrir } from "./banco.mjs";

// Every playback the page starts: the file and whether it played.
const ESCUCHAR = () => {
  window.__sonados = [];
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    const r = { src: this.src, volumen: this.volume, ok: null };
    window.__sonados.push(r);
    const p = play.call(this);
    p.then(() => { r.ok = true; }, (e) => { r.ok = String(e); });
    return p;
  };
};

test("sonidos: servidos, al hacer clic y con sus volúmenes y repeticiones", { skip: omitir, timeout: 300000 }, async () => {
  const { url } = await banco();
  const contexto = await entorno.navegador.newContext();
  await contexto.addInitScript(ESCUCHAR);
  const fallidos = [];
  contexto.on("response", (r) => { if (r.url().endsWith(".wav") && r.status() !== 200) fallidos.push(`${r.status()} ${r.url()}`); });
  const { page, errores } = await abrir(contexto, url, { idioma: "es" });
  await page.waitForSelector('main[data-motor="listo"]');

  // Each of the eight files is there as a WAV.
  const servidos = await page.evaluate(() => Promise.all(Object.entries(window.quelmora.sonidos).map(async ([n, u]) => {
    const r = await fetch(u);
    return [n, r.status, r.headers.get("content-type"), (await r.arrayBuffer()).byteLength];
  })));
  assert.equal(servidos.length, 8);
  for (const [n, estado, tipo, largo] of servidos) {
    assert.equal(estado, 200, n);
    assert.equal(tipo, "audio/wav", n);
    assert.ok(largo > 44, n);
  }

  // A plain button in the main area keys, at the click volume, and really plays.
  await page.click('.como button:text-is("Ocultar")');
  const [tecla] = await page.evaluate(() => window.__sonados);
  assert.match(tecla.src, /\/assets\/tecla-[^/]+\.wav$/);
  assert.equal(tecla.volumen, 0.5);
  await page.waitForFunction(() => window.__sonados[0].ok !== null);
  assert.equal(await page.evaluate(() => window.__sonados[0].ok), true);

  // Notices: the same one twice within 1.5 s is heard once; a click right after a notice is not
  // heard; a notice volume of 0 plays nothing.
  const oidos = await page.evaluate(async () => {
    window.__sonados.length = 0;
    const q = window.quelmora;
    q.sonar("listo");
    q.sonar("listo");
    q.sonar("tecla");
    await new Promise((r) => setTimeout(r, 150));
    q.sonar("tecla");
    const p = JSON.parse(localStorage.getItem("ruvo.prefs"));
    localStorage.setItem("ruvo.prefs", JSON.stringify({ ...p, volAvisos: 0, volClic: 0.3 }));
    q.sonar("error");
    await new Promise((r) => setTimeout(r, 150));
    q.sonar("interruptor");
    return window.__sonados.map((s) => [s.src.replace(/^.*\/assets\/([a-z]+)-.*$/, "$1"), s.volumen]);
  });
  assert.deepEqual(oidos, [["listo", 0.8], ["tecla", 0.5], ["interruptor", 0.3]]);
  await page.waitForFunction(() => window.__sonados.every((s) => s.ok !== null));
  assert.deepEqual(await page.evaluate(() => window.__sonados.filter((s) => s.ok !== true).map((s) => s.ok)), []);
  assert.deepEqual(fallidos, []);
  assert.deepEqual(errores, []);
  await contexto.close();
});
