// The sidebar's groups, the project menu, a project's copy and its leaving the lists.
import { test } from "node:test";
import assert from "node:assert/strict";
import { texts_for } from "../src/catalogo.js";
import { EngineEventError } from "../src/motor.js";
import {
  nombre_grupo_nuevo, grupo_nuevo, mover_a_grupo, quitar_grupo, soltar_en, olvidar_proyecto, es_arrastre,
  nombre_seguro, duplicar_proyecto, sumar_copia, menu_proyecto,
} from "../src/grupos.js";

const t = texts_for("es", "mac");
const g = (id, nombre, proyectos = []) => ({ id, nombre, proyectos, abierta: false });

test("el nombre de una carpeta nueva toma el número libre", () => {
  const casos = [
    [[], "Carpeta nueva"],
    [[g("a", "Bodas")], "Carpeta nueva"],
    [[g("a", "Carpeta nueva")], "Carpeta nueva 2"],
    [[g("a", "Carpeta nueva"), g("b", "Carpeta nueva 2"), g("c", "Carpeta nueva 4")], "Carpeta nueva 3"],
  ];
  for (const [carpetas, nombre] of casos) assert.equal(nombre_grupo_nuevo(carpetas, t.menu.carpetas.carpetaSinNombre), nombre);
  // Made for a project: it leaves its old group and the new one is open.
  const r = grupo_nuevo([g("a", "Bodas", ["/p/1", "/p/2"])], "Carpeta nueva", "/p/1", "n");
  assert.deepEqual(r.carpetas, [g("a", "Bodas", ["/p/2"]), { id: "n", nombre: "Carpeta nueva", proyectos: ["/p/1"], abierta: true }]);
});

test("mover, soltar y borrar carpetas: un proyecto en una sola, los proyectos quedan", () => {
  const base = [g("a", "A", ["/p/1", "/p/2"]), g("b", "B", ["/p/3"])];
  assert.deepEqual(mover_a_grupo(base, "/p/1", "b"), [g("a", "A", ["/p/2"]), g("b", "B", ["/p/3", "/p/1"])]);
  assert.deepEqual(mover_a_grupo(base, "/p/3", "b"), base, "moved onto its own group it stays last, once");
  assert.deepEqual(soltar_en(base, "/p/2", "fuera"), [g("a", "A", ["/p/1"]), g("b", "B", ["/p/3"])]);
  assert.deepEqual(soltar_en(base, "/p/9", "a"), [g("a", "A", ["/p/1", "/p/2", "/p/9"]), g("b", "B", ["/p/3"])]);
  assert.deepEqual(quitar_grupo(base, "a"), [g("b", "B", ["/p/3"])]);
  assert.deepEqual(base[0].proyectos, ["/p/1", "/p/2"], "nothing is changed in place");
});

test("un arrastre empieza a los 5 px", () => {
  for (const [dx, dy, v] of [[4, 0, false], [0, -4, false], [5, 0, true], [3, 4, true], [3, 3, false]])
    assert.equal(es_arrastre({ x: 10, y: 10 }, { x: 10 + dx, y: 10 + dy }), v, `${dx},${dy}`);
});

test("olvidar un proyecto lo saca de todas las listas y deja a los demás", () => {
  const p = {
    proyectos: ["/p/1", "/p/2"], reanudar: { "/p/1": { comando: "analizar" }, "/p/2": { comando: "armar" } },
    borradores: { "/p/1": { nombre: "U" } }, espacio: { "/p/1": 5 }, ofrecidaLiberar: ["/p/1", "/p/2"],
    carpetas: [g("a", "A", ["/p/2", "/p/1"])], idioma: "es",
  };
  assert.deepEqual(olvidar_proyecto(p, "/p/1"), {
    proyectos: ["/p/2"], reanudar: { "/p/2": { comando: "armar" } }, borradores: {}, espacio: {},
    ofrecidaLiberar: ["/p/2"], carpetas: [g("a", "A", ["/p/2"])],
  });
});

test("nombres de carpeta seguros", () => {
  const casos = [
    ["Boda 12/3", "linux", "Boda 12-3"], ["A:B", "mac", "A-B"], ["a*b?\"<>|c\\d", "linux", "a*b?\"<>|c\\d"],
    ["a*b?\"<>|c\\d", "windows", "a-b-----c-d"], ["Fin. . ", "windows", "Fin"],
  ];
  for (const [n, plat, v] of casos) assert.equal(nombre_seguro(n, plat), v, `${n} ${plat}`);
});

// `duplicar` as the engine answers it: a folder that exists is `proyecto_existe`.
const motor_con = (existen, otro = null) => {
  const llamadas = [];
  const consultar = async (args) => {
    llamadas.push(args);
    const destino = args[4];
    if (otro) throw new EngineEventError({ tipo: "error", codigo: otro, mensaje: { es: "no", en: "no" } });
    if (existen.includes(destino)) throw new EngineEventError({ tipo: "error", codigo: "proyecto_existe" });
    return { dir: destino };
  };
  return { llamadas, consultar };
};

test("duplicar salta las carpetas de la lista y las que ya existen", async () => {
  const m = motor_con(["/b/Boda 1-2 (copia 2)"]);
  const r = await duplicar_proyecto({ dir: "/b/Boda/", nombre: "Boda 1/2", palabra: "copia", lista: ["/b/Boda 1-2 (copia)"], consultar: m.consultar });
  assert.deepEqual(r, { dir: "/b/Boda 1-2 (copia 3)", nombre: "Boda 1/2 (copia 3)" });
  assert.deepEqual(m.llamadas, [
    ["duplicar", "--proyecto", "/b/Boda/", "--destino", "/b/Boda 1-2 (copia 2)", "--nombre", "Boda 1/2 (copia 2)"],
    ["duplicar", "--proyecto", "/b/Boda/", "--destino", "/b/Boda 1-2 (copia 3)", "--nombre", "Boda 1/2 (copia 3)"],
  ]);
  // Any other failure stops at once; 49 names taken end in the last refusal.
  const mal = motor_con([], "sin_espacio");
  await assert.rejects(duplicar_proyecto({ dir: "/b/B", nombre: "B", palabra: "copia", lista: [], consultar: mal.consultar }), (e) => e.evento.codigo === "sin_espacio");
  assert.equal(mal.llamadas.length, 1);
  const todos = motor_con(Array.from({ length: 49 }, (_, i) => `/b/B (copia${i ? ` ${i + 1}` : ""})`));
  await assert.rejects(duplicar_proyecto({ dir: "/b/B", nombre: "B", palabra: "copia", lista: [], consultar: todos.consultar }), (e) => e.evento.codigo === "proyecto_existe");
  assert.equal(todos.llamadas.length, 49);
});

test("la copia entra justo después del original, en su carpeta y con su borrador", () => {
  const p = { proyectos: ["/p/0", "/p/1", "/p/2"], carpetas: [g("a", "A", ["/p/1"])], borradores: { "/p/1": { nombre: "U", camaras: [] } } };
  assert.deepEqual(sumar_copia(p, "/p/1", "/p/1c", "U (copia)"), {
    proyectos: ["/p/0", "/p/1", "/p/1c", "/p/2"], carpetas: [g("a", "A", ["/p/1", "/p/1c"])],
    borradores: { "/p/1": { nombre: "U", camaras: [] }, "/p/1c": { nombre: "U (copia)", camaras: [] } },
  });
  assert.deepEqual(sumar_copia({ proyectos: ["/p/1"], carpetas: [] }, "/p/1", "/p/x", "X"), { proyectos: ["/p/1", "/p/x"], carpetas: [] });
});

test("el menú de un proyecto según su carpeta", () => {
  const hecho = [];
  const acciones = { mover: (id) => hecho.push(`mover ${id}`), nuevaCarpeta: () => hecho.push("nueva"), duplicar: () => hecho.push("dup"), eliminar: () => hecho.push("del") };
  const forma = (items) => items.map((i) => (i.separador ? "-" : i.items ? `${i.texto} [${forma(i.items)}]` : i.texto)).join(" | ");
  const carpetas = [g("a", "A", ["/p/1"]), g("b", "B")];
  const dentro = menu_proyecto(t, carpetas, "/p/1", acciones);
  assert.equal(forma(dentro), "Mover a carpeta [B | - | Nueva carpeta…] | Sacar de la carpeta | Duplicar proyecto | - | Eliminar proyecto…");
  assert.equal(forma(menu_proyecto(t, [], "/p/1", acciones)), "Mover a carpeta [Nueva carpeta…] | Duplicar proyecto | - | Eliminar proyecto…");
  dentro[0].items[0].accion();
  dentro[1].accion();
  assert.deepEqual(hecho, ["mover b", "mover null"]);
});
