// The table at the window's sizes in Debian's Chromium against quelmora-banco, on a project the
// engine built: from the minimum 640 × 640 up, a picture in the viewer, every header control
// whole and on screen, the clip list's thumbnails, and the viewer's details readable beside a
// long reason; screenshots kept.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { config, omitir, entorno, banco, abrir, entrarMesa, esperar, modelo, armarTresClips, ruvo } from "./banco.mjs";

const TAMANOS = [[640, 640], [800, 800], [1024, 768], [1440, 900]];

// What of the header's and the adjust panel's controls is cut off, hidden or covered (each by its
// id or text); the pill's status text may shorten but keeps some room.
const controles_cortados = (page) => page.evaluate(() => {
  const mal = [];
  for (const el of document.querySelectorAll(".m-cabecera button, .m-presets button")) {
    const caja = el.closest(".m-panel") ?? document.documentElement;
    const c = caja.getBoundingClientRect();
    const r = el.getBoundingClientRect();
    const nombre = el.id || el.getAttribute("aria-label") || el.textContent.trim();
    if (r.width < 4 || r.height < 4 || r.left < c.left - 0.5 || r.right > Math.min(c.right, window.innerWidth) + 0.5) {
      mal.push(`${nombre}: ${Math.round(r.left)}–${Math.round(r.right)}`);
      continue;
    }
    if (el.scrollWidth > el.clientWidth + 1) { mal.push(`${nombre}: texto cortado`); continue; }
    const arriba = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    if (!arriba || !(el === arriba || el.contains(arriba))) mal.push(`${nombre}: tapado`);
  }
  const texto = document.querySelector("#pildora .m-pildora-texto")?.getBoundingClientRect();
  if (!texto || texto.width < 40) mal.push(`píldora: ${Math.round(texto?.width ?? 0)} px de texto`);
  return mal;
});

test("la mesa de 640 a 1440 px: imagen en el visor y la cabecera entera", { skip: omitir, timeout: 600000 }, async () => {
  const { url } = await banco();
  const dir = armarTresClips("tamanos", "Una boda con un nombre bastante largo");
  execFileSync(ruvo(), ["miniaturas", "--proyecto", dir], { stdio: "ignore" });
  const contexto = await entorno.navegador.newContext({ viewport: { width: 1440, height: 900 } });
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [dir], guiaMesa: true });
  await entrarMesa(page, dir);
  // The clip list shows each clip's thumbnail that `miniaturas` made.
  await esperar(() => page.evaluate(() => {
    const l = [...document.querySelectorAll(".fila-clip .m-miniatura")];
    return l.length === 3 && l.every((i) => i.tagName === "IMG" && i.complete && i.naturalWidth > 0);
  }), 30000);
  // A fragment out of the cut with a long reason, under the playhead.
  const fuera = await modelo(page, dir, "return m.datos.planos.find((p) => !m.dec.el[p.id])?.a ?? m.datos.planos[0].a;");
  await page.click(`.fila-clip[data-clip="${fuera}"]`);
  for (const [ancho, alto] of TAMANOS) {
    await page.setViewportSize({ width: ancho, height: alto });
    // The viewer shows a frame of the clip, at a size one can see.
    const visor = await esperar(() => page.evaluate(() => {
      const v = document.querySelector("#visor .m-video.ver");
      const r = v?.getBoundingClientRect();
      return v && v.readyState >= 2 && v.videoWidth > 0 && r.width >= 160 && r.height >= 90 ? { w: r.width, h: r.height } : null;
    }), 30000).catch(() => null);
    await page.screenshot({ path: path.join(config.capturas, `mesa-${ancho}.png`) });
    assert.ok(visor, `${ancho} px: sin imagen en el visor`);
    assert.deepEqual(await controles_cortados(page), [], `${ancho} px`);
    // The viewer's details keep room for the subject's name.
    const sujeto = await page.$eval("#visor .m-sujeto", (e) => e.getBoundingClientRect().width);
    assert.ok(sujeto >= 120, `${ancho} px: la columna del visor mide ${Math.round(sujeto)} px`);
  }
  assert.deepEqual(errores, []);
  await contexto.close();
});
