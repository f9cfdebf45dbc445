// The cut-ready screen without the screen: left-out percentages, the full-footage layout, reason
// and excess texts, the sheet's groups and one file's other shots.
import { test } from "node:test";
import assert from "node:assert/strict";
import { CATALOGO } from "../src/catalogo.js";
import { porcentajes_afuera, filas_material, texto_exceso, texto_motivo, descripcion_plano, grupos_hoja, planos_del_archivo, minsec } from "../src/corte_listo.js";

test("porcentajes enteros que suman 100", () => {
  const casos = [
    [{ b: 1, a: 1, c: 1 }, [["b", 34], ["a", 33], ["c", 33]]],
    [{ x: 2, y: 1 }, [["x", 67], ["y", 33]]],
    [{ a: 1, b: 0, c: 5 }, [["c", 83], ["a", 17]]],
    [{ a: 1, b: 1, c: 1, d: 1, e: 1, f: 1, g: 1 }, [["a", 15], ["b", 15], ["c", 14], ["d", 14], ["e", 14], ["f", 14], ["g", 14]]],
    [{ a: 7 }, [["a", 100]]],
    [{}, []],
  ];
  for (const [afuera, esperado] of casos) {
    const r = porcentajes_afuera(afuera);
    assert.deepEqual(r.map((f) => [f.grupo, f.pct]), esperado, JSON.stringify(afuera));
    if (r.length) assert.equal(r.reduce((s, f) => s + f.pct, 0), 100);
  }
});

const plano = (clave, camara, ruta, inicio, fin, extra = {}) => ({ clave, camara, ruta, inicio, fin, archivo: ruta.split("/").pop(), ...extra });

test("material completo: un día en una escala con hora, empaquetado sin ella", () => {
  const con = [
    plano("b1", "B", "/b/1.mp4", 0, 10, { cuando: 1010 }),
    plano("a1", "A", "/a/1.mp4", 0, 20, { cuando: 1000 }),
    plano("a2", "A", "/a/1.mp4", 30, 40, { cuando: 1030 }),
  ];
  const r = filas_material(con);
  assert.equal(r.empaquetado, false);
  assert.deepEqual(r.filas.map((f) => f.camara), ["A", "B"]);
  assert.deepEqual(r.filas[0].tramos.map((x) => [x.plano.clave, x.x0, x.x1]), [["a1", 0, 0.5], ["a2", 0.75, 1]]);
  assert.deepEqual(r.filas[1].tramos.map((x) => [x.x0, x.x1]), [[0.25, 0.5]]);
  // one shot without a recording time packs every camera
  const sin = filas_material([...con.slice(0, 2), plano("a2", "A", "/a/1.mp4", 30, 40)]);
  assert.equal(sin.empaquetado, true);
  const a = sin.filas.find((f) => f.camara === "A").tramos;
  // the shot without a time sorts first; each takes its length's share
  assert.deepEqual(a.map((x) => [x.plano.clave, x.x0, x.x1]), [["a2", 0, 1 / 3], ["a1", 1 / 3, 1]]);
  assert.deepEqual(sin.filas.find((f) => f.camara === "B").tramos.map((x) => [x.x0, x.x1]), [[0, 1]]);
  // a span of 0 counts as 1
  assert.deepEqual(filas_material([plano("z", "A", "/z.mp4", 5, 5, { cuando: 10 })]).filas[0].tramos.map((x) => [x.x0, x.x1]), [[0, 0]]);
});

test("texto del exceso", () => {
  const t = CATALOGO.es.exceso;
  const casos = [
    [{ medida: "nitidez", sentido: "menor", limite: 100, valor: 65 }, "nitidez 35 % debajo del mínimo"],
    [{ medida: "nitidez", sentido: "menor", limite: 100, valor: 99.6 }, ""],
    [{ medida: "nitidez", sentido: "menor", limite: 100, valor: 120 }, ""],
    [{ medida: "temblor", sentido: "mayor", limite: 2, valor: 5 }, "tiembla 3 veces más de lo permitido"],
    [{ medida: "temblor", sentido: "mayor", limite: 2, valor: 3 }, "tiembla 50 % más de lo permitido"],
    [{ medida: "temblor", limite: 2, valor: 1 }, ""],
    [{ medida: "otra", limite: 2, valor: 5 }, ""],
    [{ medida: "zoom", limite: 0, valor: 5 }, ""],
    [{ medida: "zoom", limite: 1, valor: -1 }, ""],
  ];
  for (const [e, s] of casos) assert.equal(texto_exceso(e, t), s, JSON.stringify(e));
  assert.equal(texto_exceso({ medida: "nitidez", sentido: "menor", limite: 100, valor: 65 }, CATALOGO.en.exceso), "sharpness 35% below the minimum");
  assert.equal(texto_exceso(undefined, t), "");
});

test("motivo y descripción de un plano", () => {
  const t = CATALOGO.es;
  const conMotivos = { ...t, motivos: { ...t.motivos, slightly_blurry: "algo desenfocado" } };
  assert.equal(texto_motivo({ motivo: "slightly_blurry", grupo: "desenfocado" }, conMotivos), "algo desenfocado");
  assert.equal(texto_motivo({ motivo: "código_raro", grupo: "luz" }, t), t.grupos.luz);
  assert.equal(texto_motivo({ motivo: "muy oscuro", grupo: "luz" }, t), "muy oscuro");
  assert.equal(texto_motivo({ grupo: "desconocido" }, t), "");
  assert.equal(descripcion_plano({ elegido: true }, t), "Seleccionado");
  assert.equal(descripcion_plano({ motivo: "borroso", exceso: { medida: "nitidez", sentido: "menor", limite: 100, valor: 65 } }, t), "borroso · nitidez 35 % debajo del mínimo");
});

test("grupos de la hoja por pestaña y filtros", () => {
  const t = CATALOGO.es;
  const planos = [
    plano("1", "A", "/a/2.mp4", 0, 5, { cuando: 20, elegido: true, orden: 2 }),
    plano("2", "A", "/a/1.mp4", 0, 5, { cuando: 10, elegido: true, orden: 1 }),
    plano("3", "B", "/b/1.mp4", 8, 9, { cuando: 15, elegido: false, grupo: "luz", motivo: "oscuro" }),
    plano("4", "B", "/b/1.mp4", 2, 3, { cuando: 14, elegido: false, grupo: "luz", motivo: "oscuro" }),
    plano("5", "A", "/a/3.mp4", 0, 1, { cuando: 30, elegido: false, grupo: "muy_corto" }),
  ];
  const claves = (g) => g.map((x) => [x.titulo, x.planos.map((p) => p.clave)]);
  assert.deepEqual(claves(grupos_hoja(planos, { pestana: "todos" }, t)), [["", ["2", "4", "3", "1", "5"]]]);
  assert.deepEqual(claves(grupos_hoja(planos, { pestana: "elegidos" }, t)), [["", ["2", "1"]]]);
  assert.deepEqual(claves(grupos_hoja(planos, { pestana: "afuera" }, t)), [["Oscuro · 2", ["4", "3"]], [`${t.grupos.muy_corto[0].toUpperCase()}${t.grupos.muy_corto.slice(1)} · 1`, ["5"]]]);
  assert.deepEqual(claves(grupos_hoja(planos, { pestana: "afuera", grupo: "muy_corto" }, t)).map((g) => g[1]), [["5"]]);
  assert.deepEqual(claves(grupos_hoja(planos, { pestana: "todos", camara: "B" }, t)), [["", ["4", "3"]]]);
});

test("los otros planos de un archivo, uno por tramo y el elegido primero", () => {
  const planos = [
    plano("r", "A", "/a.mp4", 10, 20, { elegido: false }),
    plano("e", "A", "/a.mp4", 10, 20, { elegido: true, rescatado_usuario: true }),
    plano("x", "A", "/a.mp4", 0, 5, { elegido: false }),
    plano("o", "B", "/b.mp4", 0, 5, { elegido: true }),
  ];
  assert.deepEqual(planos_del_archivo(planos, "/a.mp4"), [
    { clave: "x", inicio: 0, fin: 5, elegido: false, rescatado: false },
    { clave: "e", inicio: 10, fin: 20, elegido: true, rescatado: true },
  ]);
  assert.deepEqual([0, 59.6, 61, 3600].map(minsec), ["0:00", "1:00", "1:01", "60:00"]);
});
