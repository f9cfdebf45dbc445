// The table's viewer in Debian's Chromium against quelmora-banco, on a table the real engine built
// from generated clips with their viewer copies: Space plays (the video runs and drives the
// playhead), L doubles the speed, an arrow steps one frame, a cut between two files plays without a
// stall, and the same-moment strip shows and takes the other camera's file; with the copies freed, an
// H.264 camera file plays itself and an MPEG-4 one shows the "sinVideo" notice.
import { it as test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { juntas, config, omitir, entorno, banco_comun, esperar, abrir, pid_del_trabajo, fondo, ejecutar, grabar_consultas } from "./banco.mjs";

const captura = (page, nombre) => page.screenshot({ path: path.join(config.capturas, `${nombre}.png`) });

// Runs `cuerpo` with m (the model), v (the player) and the shown video element.
const enPagina = (page, dir, cuerpo, arg = null) => page.evaluate(([d, c, a]) => {
  const m = window.quelmora.tablas.de(d).modelo;
  // eslint-disable-next-line no-new-func
  return new Function("m", "v", "el", "a", c)(m, m.ui.visor, m.ui.visor?.vids[m.ui.visor.act], a);
}, [dir, cuerpo, arg]);

const soltarFoco = (page) => page.evaluate(() => document.activeElement?.blur?.());

// Each test has its own project and page on the file's one bridge: they run side by side.
juntas("el visor", 2, () => {

test("el visor: Espacio reproduce, L duplica, un cuadro con la flecha, el mismo momento cambia de archivo", { skip: omitir, timeout: 600000 }, async () => {
  const { url } = await banco_comun();
  const dir = await fondo.armarTresClips("visor", "Visor");
  const contexto = await entorno.navegador.newContext({ viewport: { width: 1400, height: 900 } });
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [dir], guiaMesa: true });
  const consultas = await grabar_consultas(page);
  await page.waitForSelector('main[data-motor="listo"]');
  await page.click(`.proyecto[data-dir="${dir}"]`);
  await page.waitForSelector('[data-pantalla="mesa"]', { timeout: 60000 });
  // The viewer copies the table opens with are made, and a revision brings them.
  await esperar(() => enPagina(page, dir, "return Boolean(v) && m.datos.archivos.every((x) => x.proxy);"), 240000);
  await esperar(() => page.evaluate(() => window.quelmora.seguimiento.medios.corriendo.size === 0), 120000);
  assert.match(await page.locator("#vTc").textContent(), /^\d\d:\d\d:\d\d:\d\d$/);

  // The playhead in the second file: its frame shows, loaded from that file's viewer copy.
  const uno = await enPagina(page, dir, "m.cabezal = m.orden.xp[1] + 2; m.avisar(); return { a: 1, proxy: m.datos.archivos[1].proxy };");
  await esperar(() => enPagina(page, dir, "return el.readyState >= 2 && !el.seeking && Math.abs(el.currentTime - 2) < 0.001;"), 30000);
  assert.ok((await enPagina(page, dir, "return el.currentSrc;")).endsWith(encodeURIComponent(`${dir}/${uno.proxy}`)));
  assert.equal(await page.locator("#vTc").textContent(), "00:00:02:00");

  // Space plays: the video runs and the playhead follows it. The player's frames are summed so
  // the speed is measured against the time the player saw, whatever the machine's load.
  await enPagina(page, dir, "const paso = v.paso.bind(v); window.__dt = 0; v.paso = (dt) => { window.__dt += dt; paso(dt); };");
  await soltarFoco(page);
  await page.keyboard.press("Space");
  assert.equal(await enPagina(page, dir, "return m.ui.vel;"), 1);
  await esperar(() => enPagina(page, dir, "return !el.paused && el.currentTime > 2.5 && m.cabezal > m.orden.xp[1] + 2.5;"), 30000);
  const corriendo = await enPagina(page, dir, "return { s: m.cabezal, t: el.currentTime, d0: m.orden.xp[1] };");
  assert.ok(Math.abs(corriendo.s - (corriendo.d0 + corriendo.t)) < 0.3, JSON.stringify(corriendo));
  assert.equal(await page.locator("#vPlay").getAttribute("aria-pressed"), "true");
  await captura(page, "visor-reproduce");

  // L from playing doubles the speed: the playhead moves twice the player's time.
  await page.keyboard.press("KeyL");
  const antes = await enPagina(page, dir, "return { s: m.cabezal, dt: window.__dt, vel: m.ui.vel };");
  assert.equal(antes.vel, 2);
  await page.waitForTimeout(800);
  const despues = await enPagina(page, dir, "return { s: m.cabezal, dt: window.__dt };");
  const razon = (despues.s - antes.s) / (despues.dt - antes.dt);
  assert.ok(Math.abs(razon - 2) < 0.1, `${razon}`);

  // K stops; the right arrow steps one frame (25 fps) and the video shows that frame.
  await page.keyboard.press("KeyK");
  await esperar(() => enPagina(page, dir, "return m.ui.vel === 0 && el.paused;"), 5000);
  const quieto = await enPagina(page, dir, "const l = { s: m.cabezal, d0: m.orden.xp[1] }; return l;");
  await page.keyboard.press("ArrowRight");
  const paso = await enPagina(page, dir, "return m.cabezal;");
  const cuadro = Math.round((quieto.s - quieto.d0) * 25 + 1) / 25;
  assert.ok(Math.abs(paso - quieto.d0 - cuadro) < 1e-6, JSON.stringify({ quieto, paso }));
  await esperar(() => enPagina(page, dir, "return !el.seeking && Math.abs(el.currentTime - a) < 0.001;", cuadro), 10000);

  // A cut between two files' viewer copies: a fragment of camera B added, the cut played in the
  // selected sequence. The next video is loaded before the cut and takes over without a stall.
  // The pin settles into a quick rebuild whose revision replaces the sequence: the cut is looked
  // for once that revision is read and the engine is idle.
  const rev = await enPagina(page, dir, `
    const p = m.datos.planos.find((q) => m.datos.archivos[q.a].c === 1 && !m.dec.el[q.id] && q.f - q.i >= 2);
    m.aplicar([p.id], true);
    return m.datos.rev;`);
  await esperar(() => enPagina(page, dir, "return m.datos.rev > a && !m.ui.confirmando;", rev), 60000);
  const corte = await enPagina(page, dir, `
    m.vista = "seleccionados";
    m.cam = null;
    for (let s = 0.05; s < m.dec.corteTotal; s += 0.05) {
      const a = v.lugar(s - 0.05), b = v.lugar(s);
      if (a && b && a.a !== b.a) { m.cabezal = Math.max(0, a.fin - 1.2); m.avisar(); return { fin: a.fin, de: a.a, a: b.a }; }
    }
    return null;`);
  assert.ok(corte, "the selected sequence holds a cut between two files");
  await esperar(() => enPagina(page, dir, "return Number(el.dataset.a) === a && el.readyState >= 2 && !el.seeking;", corte.de), 15000);
  await enPagina(page, dir, `
    window.__muestras = [];
    const mirar = () => {
      const x = v.vids[v.act];
      window.__muestras.push({ t: performance.now(), s: m.cabezal, a: Number(x.dataset.a), src: x.dataset.src, otro: v.vids[1 - v.act].dataset.src ?? null });
      if (window.__muestras.length < 2000 && (m.ui.vel || window.__muestras.length < 3)) requestAnimationFrame(mirar);
    };
    requestAnimationFrame(mirar);
    v.play();`);
  await esperar(() => enPagina(page, dir, "return m.cabezal > a + 1;", corte.fin), 20000);
  await page.keyboard.press("KeyK");
  const muestras = await page.evaluate(() => window.__muestras);
  const tras = muestras.findIndex((x) => x.s > corte.fin);
  assert.ok(tras > 0, "the playhead went past the cut");
  // Within the frame after the jump over the cut, the second file shows; its copy was already in
  // the other video before the cut.
  const nuevo = muestras.slice(tras, tras + 2).find((x) => x.a === corte.a);
  assert.ok(nuevo, JSON.stringify(muestras.slice(tras - 2, tras + 3)));
  assert.ok(muestras.slice(0, tras).some((x) => x.otro === nuevo.src), "preloaded before the cut");
  // From a second before the cut to a second after, the playhead never stands still for long.
  let parado = 0;
  let desde = null;
  for (let k = 1; k < muestras.length; k++) {
    if (muestras[k].s < corte.fin - 1 || muestras[k].s > corte.fin + 1) continue;
    if (muestras[k].s > muestras[k - 1].s) desde = null;
    else {
      desde ??= muestras[k - 1].t;
      parado = Math.max(parado, muestras[k].t - desde);
    }
  }
  assert.ok(parado < 250, `the playhead stood still ${parado} ms at the cut`);
  await enPagina(page, dir, "m.vista = 'completa'; m.cabezal = m.orden.xp[1] + 2; m.avisar();");

  // Same moment: a subject of camera A with a fragment of camera B beside it; hovering shows
  // B's file in the viewer, leaving goes back, a click takes B's fragment instead.
  const par = await enPagina(page, dir, `
    const t = m.orden.t;
    for (const p of m.datos.planos.filter((q) => m.datos.archivos[q.a].c === 0 && m.visible(q)))
      for (const q of m.datos.planos.filter((r) => m.datos.archivos[r.a].c === 1))
        if (Math.min(t[p.a] + p.f, t[q.a] + q.f) - Math.max(t[p.a] + p.i, t[q.a] + q.i) >= 0.5) {
          m.sel = new Set([p.id]);
          m.avisar();
          return { p: p.id, a: p.a, otro: q.a };
        }
    return null;`);
  assert.ok(par, "some fragments of the two cameras overlap");
  await page.click("#vAng");
  await page.waitForSelector("#angulos .m-angulo");
  const elegido = await page.locator("#angulos .m-angulo").first().getAttribute("data-cam");
  assert.equal(elegido, "1");
  await page.hover("#angulos .m-angulo");
  await esperar(() => enPagina(page, dir, "return Number(el.dataset.a) === a && el.readyState >= 2;", par.otro), 15000);
  const otroSrc = await enPagina(page, dir, "return el.currentSrc;");
  assert.ok(otroSrc.endsWith(encodeURIComponent(`${dir}/${await enPagina(page, dir, "return m.datos.archivos[a].proxy;", par.otro)}`)), otroSrc);
  await captura(page, "visor-mismo-momento");
  await page.mouse.move(5, 5);
  await esperar(() => enPagina(page, dir, "return Number(el.dataset.a) === 1;"), 10000);
  // The click pins the other camera's fragment in; the engine gets it (a revision may follow at once).
  const rutaOtra = await enPagina(page, dir, "return m.datos.archivos[a].ruta;", par.otro);
  consultas.length = 0;
  await page.click("#angulos .m-angulo");
  await esperar(async () => consultas.some((c) => c.args[0] === "fijar"), 60000);
  const fijados = consultas.filter((c) => c.args[0] === "fijar").flatMap((c) => JSON.parse(c.args.at(-1)));
  assert.ok(fijados.some((x) => x.video_file === rutaOtra && x.estado === "dentro"), JSON.stringify(fijados));

  // The sound button mutes or unmutes the videos and keeps the choice as a preference.
  const mudo = await enPagina(page, dir, "return v.mudo;");
  await page.click("#vSonido");
  assert.deepEqual(await enPagina(page, dir, "return [v.mudo, el.muted];"), [!mudo, !mudo]);
  await esperar(() => page.evaluate((x) => JSON.parse(localStorage.getItem("ruvo.prefs")).visorMudo === x, !mudo), 5000);

  assert.deepEqual(errores, []);
  await contexto.close();
  await esperar(() => !pid_del_trabajo(dir), 300000);
});

test("sin copias del visor: la cámara H.264 se ve sola, la MPEG-4 da el aviso de video que no se puede ver", { skip: omitir, timeout: 600000 }, async () => {
  const { url } = await banco_comun();
  const dir = path.join(entorno.tmp, "sincopia");
  await fondo.clip(path.join(dir, "cam", "a.mp4"), 20, "testsrc");
  const z = path.join(dir, "cam2", "z.mp4");
  fs.mkdirSync(path.dirname(z), { recursive: true });
  await ejecutar("ffmpeg", ["-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "smptebars=size=320x180:rate=25:duration=20", "-c:v", "mpeg4", z]);
  const p = await fondo.armarDosCamaras(dir, "SinCopia");
  // The engine frees the viewer copies it made; its table then names none.
  await fondo.motor(["liberar", "--proyecto", p]);
  await fondo.motor(["mesa", "--proyecto", p]);
  const contexto = await entorno.navegador.newContext({ viewport: { width: 1400, height: 900 } });
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [p], guiaMesa: true });
  await page.waitForSelector('main[data-motor="listo"]');
  await page.click(`.proyecto[data-dir="${p}"]`);
  await page.waitForSelector('[data-pantalla="mesa"]', { timeout: 60000 });
  await esperar(() => enPagina(page, p, "return Boolean(v);"), 30000);
  const archivos = await enPagina(page, p, "return m.datos.archivos.map((x) => ({ n: x.n, proxy: x.proxy, codec: x.tec?.codec, ruta: x.ruta }));");
  const [h264, mpeg4] = [archivos.findIndex((x) => x.n === "a.mp4"), archivos.findIndex((x) => x.n === "z.mp4")];
  assert.deepEqual([archivos[h264].proxy, archivos[mpeg4].proxy, archivos[h264].codec], [null, null, "H.264"]);
  assert.notEqual(archivos[mpeg4].codec, "H.264");

  await enPagina(page, p, "m.cabezal = m.orden.xp[a] + 3; m.avisar();", h264);
  await esperar(() => enPagina(page, p, "return el.readyState >= 2 && !el.seeking && Math.abs(el.currentTime - 3) < 0.001;"), 30000);
  assert.ok((await enPagina(page, p, "return el.currentSrc;")).endsWith(encodeURIComponent(archivos[h264].ruta)));
  assert.equal(await page.locator("#vAviso").count(), 0);

  await enPagina(page, p, "m.cabezal = m.orden.xp[a] + 3; m.avisar();", mpeg4);
  await page.waitForSelector('#vAviso[data-aviso="sinVideo"]');
  assert.equal(await page.locator("#vAviso").textContent(), "Este video no se puede reproducir aquí. Se muestra una miniatura.");
  assert.equal(await page.locator(".m-video.ver").count(), 0);
  await page.screenshot({ path: path.join(config.capturas, "visor-sin-video.png") });
  assert.deepEqual(errores, []);
  await contexto.close();
  await esperar(() => !pid_del_trabajo(p), 300000);
});
});
