// The help screen in Debian's Chromium against quelmora-banco and the real engine: the technical
// report from `informe`, a message to a support service of the test's own on the loopback, and
// the mail route alone without the user's reply address.
import { test } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import path from "node:path";
import { config, omitir, entorno, banco, proyecto, esperar, abrir } from "./banco.mjs";

// A support service on the loopback that answers with `estados` in turn and keeps what it got.
async function servicio(estados) {
  const recibidos = [];
  const s = http.createServer((req, res) => {
    const cors = { "access-control-allow-origin": "*", "access-control-allow-headers": "content-type", "access-control-allow-methods": "POST" };
    if (req.method === "OPTIONS") return res.writeHead(204, cors).end();
    let cuerpo = "";
    req.on("data", (d) => (cuerpo += d));
    req.on("end", () => {
      recibidos.push({ ruta: req.url, campos: JSON.parse(cuerpo) });
      res.writeHead(estados.shift() ?? 500, { ...cors, "content-type": "application/json" }).end("{}");
    });
  });
  await new Promise((ok) => s.listen(0, "127.0.0.1", ok));
  return { direccion: `http://127.0.0.1:${s.address().port}`, recibidos, cerrar: () => s.close() };
}

// Records the engine queries and lets `cambiar` rewrite an answer of the real engine.
async function espiar(page, cambiar = () => null) {
  const consultas = [];
  await page.route("**/invoke", async (route) => {
    const c = JSON.parse(route.request().postData() || "{}");
    if (c.comando === "motor_consultar") consultas.push(c.args.args);
    try {
      const r = await route.fetch();
      const otro = c.comando === "motor_consultar" ? cambiar(c.args.args, await r.json()) : null;
      await route.fulfill(otro ? { response: r, body: JSON.stringify(otro) } : { response: r });
    } catch {
      // the page or its context closed first
    }
  });
  return consultas;
}
const informe_de = (page) => esperar(async () => {
  const t = await page.textContent("[data-informe]").catch(() => null);
  return t && t !== "…" ? t : null;
});

test("ayuda: el informe del motor, el envío a soporte y sus respuestas", { skip: omitir, timeout: 600000 }, async () => {
  const srv = await servicio([200, 429]);
  const { url } = await banco(0, { QUELMORA_SOPORTE: srv.direccion, QUELMORA_SOPORTE_CORREO: "ana@ejemplo.org" });
  const dir = proyecto("ayuda", 2);
  const roto = `${dir}-no-esta`;
  const contexto = await entorno.navegador.newContext();
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [roto, dir] });
  let agrandar = false;
  const consultas = await espiar(page, (args, r) => {
    if (!agrandar || args[0] !== "informe") return null;
    return { ...r, valor: r.valor.map((e) => (e.tipo === "resultado" ? { ...e, texto: e.texto + "x".repeat(400000) } : e)) };
  });
  await page.waitForSelector('main[data-motor="listo"]');
  // A project whose folder is gone: its error screen opens help at a problem about it.
  await page.click(`aside button.proyecto[data-dir="${roto}"]`);
  const error = await (await page.waitForSelector('[data-pantalla="error-proyecto"] p')).textContent();
  await page.click('[data-pantalla="error-proyecto"] [data-boton="informar"]');
  await page.waitForSelector('[data-pantalla="ayuda"] [data-soporte="cuenta"]');
  assert.equal(await page.getAttribute('[data-tipo="problema"]', "aria-checked"), "true");
  assert.equal(await page.inputValue('select[name="proyecto"]'), roto);
  assert.equal(await page.textContent("[data-sobre-error]"), `Sobre el error: «${error}»`);
  // The shortcuts in this platform's keys.
  assert.equal(await page.textContent("#ayuda-atajos + .tarjeta .fila kbd"), "Ctrl+N");
  await page.screenshot({ path: path.join(config.capturas, "ayuda-es.png"), fullPage: true });
  // The report about that project: version line, the error, then the engine's own text.
  await page.click('[data-accion="ver-informe"]');
  let lineas = (await informe_de(page)).split("\n");
  assert.match(lineas[0], /^Quelmora .* · es$/);
  assert.equal(lineas[1], `Error: ${error}`);
  assert.match(lineas[2], /^Motor: /);
  assert.ok(consultas.some((a) => a[0] === "informe" && a[1] === "--proyecto" && a[2] === roto), JSON.stringify(consultas));
  // Another project: the error no longer applies and the report is built again for it.
  await page.selectOption('select[name="proyecto"]', dir);
  assert.equal(await page.$("[data-sobre-error]"), null);
  await esperar(() => consultas.some((a) => a[0] === "informe" && a[2] === dir));
  lineas = (await informe_de(page)).split("\n");
  assert.match(lineas[1], /^Motor: /);
  assert.ok(lineas.includes(`Proyecto: ${dir}`), lineas.slice(0, 8).join("\n"));
  // A blank message cannot be sent.
  await page.fill('textarea[name="mensaje"]', "   \n ");
  assert.equal(await page.isDisabled('[data-accion="enviar"]'), true);
  await page.fill('textarea[name="mensaje"]', "  Se colgó al armar  ");
  await page.click('[data-accion="enviar"]');
  await page.waitForSelector('[data-envio="ok"]');
  assert.equal(await page.textContent('[data-envio="ok"]'), "Enviado. Te respondemos a ana@ejemplo.org.");
  assert.equal(await page.inputValue('textarea[name="mensaje"]'), "");
  const [primero] = srv.recibidos;
  assert.equal(primero.ruta, "/v1/soporte");
  assert.deepEqual({ ...primero.campos, informe: undefined, version: undefined },
    { tipo: "problema", idioma: "es", mensaje: "Se colgó al armar", proyecto: "ayuda", correo: "ana@ejemplo.org", informe: undefined, version: undefined });
  assert.ok(primero.campos.informe.includes(`Proyecto: ${dir}`));
  assert.equal(primero.campos.informe.includes("Error: "), false);
  // The service refusing: the limit text, the mail button, the message kept.
  await page.fill('textarea[name="mensaje"]', "Otra vez");
  await page.click('[data-accion="enviar"]');
  await page.waitForSelector('[data-envio="limite"]');
  assert.equal(await page.textContent('[data-envio="limite"]'), "Ya mandaste varios mensajes hoy. Si es urgente, escríbenos por email.");
  assert.equal(await page.inputValue('textarea[name="mensaje"]'), "Otra vez");
  await page.waitForSelector('[data-accion="por-email"]');
  // A question: no project selector, no error; an engine text past the limit is cut at 300,000.
  await page.click('[data-tipo="pregunta"]');
  assert.equal(await page.$('select[name="proyecto"]'), null);
  agrandar = true;
  await page.click('[data-tipo="idea"]');
  const largo = await esperar(async () => ((await informe_de(page)).length > 200000 ? informe_de(page) : null), 60000);
  assert.equal(largo.length, 300000);
  assert.ok(largo.startsWith("Quelmora "));
  assert.ok(consultas.some((a) => a[0] === "informe" && a[2] === roto && a.length === 3));
  assert.deepEqual(errores, []);
  await contexto.close();
  srv.cerrar();
});

test("ayuda: sin la dirección del usuario sólo el correo; la búsqueda de versión que falla", { skip: omitir, timeout: 300000 }, async () => {
  const { url } = await banco(0, { QUELMORA_SOPORTE: "http://127.0.0.1:9", QUELMORA_SOPORTE_CORREO: "" });
  const contexto = await entorno.navegador.newContext();
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [] });
  await page.waitForSelector('main[data-motor="listo"]');
  await page.click('aside .pie-barra .entrada:has-text("Ayuda")');
  await page.waitForSelector('[data-pantalla="ayuda"] [data-soporte="correo"]');
  assert.equal(await page.textContent('[data-soporte="correo"] p'), "Escríbenos a soporte@quelmora.app: te respondemos por email.");
  assert.equal(await page.$('[data-soporte] textarea, [data-accion="enviar"]'), null);
  await page.click('[data-accion="por-email"]');
  const abiertas = await esperar(async () => {
    const r = (await (await fetch(new URL("registro", url))).json()).filter((x) => x.orden === "plugin:opener|open_url");
    return r.length ? r : null;
  });
  const enlace = abiertas[0].args.url;
  assert.ok(enlace.startsWith("mailto:soporte@quelmora.app?"), enlace);
  assert.equal(enlace.includes("+"), false);
  assert.equal(new URLSearchParams(enlace.split("?")[1]).get("subject"), "Quelmora  · Pregunta");
  // This bridge cannot look for updates: the check says so and can be asked again.
  await page.click('[data-accion="buscar"]');
  await page.waitForSelector("[data-busqueda]");
  assert.equal(await page.textContent("[data-busqueda]"), "No se pudo buscar. Revisa tu conexión.");
  assert.equal(await page.isDisabled('[data-accion="buscar"]'), false);
  assert.deepEqual(errores, []);
  await contexto.close();
});

test("la pantalla de fallo manda su informe por el mismo camino de soporte que la ayuda, o por correo sin la dirección del usuario", { skip: omitir, timeout: 300000 }, async () => {
  const srv = await servicio([200]);
  for (const [correo, via] of [["ana@ejemplo.org", "servicio"], ["", "correo"]]) {
    const { url } = await banco(0, { QUELMORA_SOPORTE: srv.direccion, QUELMORA_SOPORTE_CORREO: correo });
    const contexto = await entorno.navegador.newContext();
    const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [] });
    await page.waitForSelector('main[data-motor="listo"]');
    // The test trigger breaks the next screen drawn.
    await page.evaluate(() => localStorage.setItem("quelmora.prueba.romper", "1"));
    await page.click('aside .pie-barra .entrada:has-text("Ayuda")');
    await page.waitForSelector('[data-pantalla="fallo"]');
    const recibidos = srv.recibidos.length;
    await page.click('[data-pantalla="fallo"] button.oro');
    if (via === "servicio") {
      await page.waitForFunction(() => document.querySelector(".estado-envio")?.textContent === "Informe enviado. Gracias: lo revisamos y te escribimos.");
      const { ruta, campos } = srv.recibidos[recibidos];
      assert.equal(ruta, "/v1/soporte");
      assert.equal(campos.tipo, "problema");
      assert.equal(campos.correo, "ana@ejemplo.org");
      assert.match(campos.mensaje, /Error de prueba: la pantalla se rompió a propósito/);
      assert.match(campos.informe, /Motor: /, "the engine's report is attached");
      assert.equal("proyecto" in campos, false, "no project was open");
    } else {
      const abiertas = await esperar(async () => {
        const r = (await (await fetch(new URL("registro", url))).json()).filter((x) => x.orden === "plugin:opener|open_url");
        return r.length ? r : null;
      }, 30000);
      const enlace = abiertas[0].args.url;
      assert.ok(enlace.startsWith("mailto:soporte@quelmora.app?"), enlace);
      assert.equal(enlace.includes("+"), false);
      assert.match(new URLSearchParams(enlace.split("?")[1]).get("subject"), /^Quelmora .*· .*Error de prueba/);
      assert.equal(srv.recibidos.length, recibidos, "nothing reached the service");
      assert.equal(await page.textContent(".estado-envio"), "Se envía el error y los registros del proyecto. Nunca videos, audio ni fotos.");
    }
    assert.deepEqual(errores, []);
    await contexto.close();
  }
  srv.cerrar();
});
