// The frame: the start-up gates (language, engine runtime, engine contract), the sidebar with
// the project list, the step bar, the screen chosen for the navigation record, opening and
// dropping folders, the notice toast and the frame's keys.
import React, { useEffect, useReducer, useRef, useState } from "react";
import { texts_for, modificador_primario, es_campo_de_texto, plataforma, key_label } from "../catalogo.js";
import { app_menu, popup_below_point, popup_point } from "../menus.js";
import * as motor from "../motor.js";
import { invoke, listen } from "../puente.js";
import { project_steps, project_status_line, zoom_levels, tiempo_ahorrado, texto_ahorro, PASOS, tamano_en_uso } from "../pasos.js";
import { kind_of } from "../errores.js";
import { examinar } from "../abrir.js";
import { soltar_en_zona, arrastre_en, elegir_carpetas } from "../zonas.js";
import { texto_menu_liberar } from "../espacio.js";
import { sonar, click_sound } from "../sonidos.js";
import { buscar_actualizacion, comprobar_actualizacion, instalar_y_reiniciar, mostrar_oferta, fase_inicial, fase_tras_busqueda, nota_en, vista_actualizacion, instalar_flujo, porcentaje_descarga, texto_progreso } from "../actualizacion.js";
import { InterfaceFailureBoundary, ProjectErrorScreen, EngineUnavailableScreen } from "./fallos.jsx";
import { JobPanel } from "./trabajo.jsx";
import { NewProjectScreen } from "./nuevo.jsx";
import { SpeechScreen } from "./discursos.jsx";
import { CameraListScreen } from "./camaras.jsx";
import { EngineInstallScreen } from "./instalar.jsx";
import { PantallaMesa } from "../../mesa/pantalla.jsx";
import { ReviewSteps, useEspacio } from "./revision.jsx";
import { SettingsScreen } from "./ajustes.jsx";
import { HelpScreen } from "./ayuda.jsx";
import { ProjectList, distintivos } from "./lista.jsx";
import { Icono } from "../../mesa/piezas.jsx";
import { borrador_de_estado, borrador_guardado, ordenes_reanalisis } from "../reanalisis.js";
import { grupo_de, grupo_nuevo, mover_a_grupo, menu_proyecto, olvidar_proyecto, duplicar_proyecto, sumar_copia } from "../grupos.js";

const ANGOSTA = 860;
// The sidebar's key: Ctrl+Alt+S, on macOS Control+Command+S.
const tecla_barra = (e, plat = plataforma()) => (e.key?.toLowerCase() === "s" || e.code === "KeyS") && !e.shiftKey && e.ctrlKey &&
  (plat === "mac" ? e.metaKey && !e.altKey : e.altKey && !e.metaKey);

// The sidebar, called while the frame draws with the table on screen (`mesaAbierta`, a folder or
// null): on a narrow window the overlay `sobre`; on a wide one hidden by the preference
// `barraOculta`, or by `porMesa` while a table is open. The first time a project's table opens
// (another than `ultimaMesa`) `porMesa` is set. The toggle, with a table open and the preference
// off, flips `porMesa`; otherwise it flips the preference, `porMesa` cleared when a table is open.
function barra_lateral({ angosta, sobre, setSobre, mesaAbierta, estado, setEstado, barraOculta, ocultar }) {
  if (mesaAbierta && mesaAbierta !== estado.ultimaMesa) {
    estado = { porMesa: true, ultimaMesa: mesaAbierta };
    setEstado(estado);
  }
  const { porMesa, ultimaMesa } = estado;
  const poner = (v) => setEstado({ porMesa: v, ultimaMesa });
  const alternar = () => {
    if (angosta) return setSobre(!sobre);
    if (mesaAbierta && !barraOculta) return poner(!porMesa);
    if (mesaAbierta) poner(false);
    ocultar(!barraOculta);
  };
  return { visible: angosta ? sobre : !barraOculta && !(mesaAbierta && porMesa), alternar };
}
const nombre_de = (dir, estado) => estado?.nombre || dir.split("/").filter(Boolean).pop() || dir;

function WelcomeScreen({ t, elegir }) {
  return (
    <div className="bienvenida" data-pantalla="bienvenida">
      <h1>{t.elegirIdioma}<span className="tenue"> · </span>{t.chooseLanguage}</h1>
      <div className="botones">
        <button className="boton grande" data-idioma="es" onClick={() => elegir("es")}><b>{t.idiomaEs[0]}</b><span>{t.idiomaEs[1]}</span></button>
        <button className="boton grande" data-idioma="en" onClick={() => elegir("en")}><b>{t.idiomaEn[0]}</b><span>{t.idiomaEn[1]}</span></button>
      </div>
      <p className="tenue">{t.idiomaLinea}</p>
    </div>
  );
}

const Espera = ({ t }) => <div className="espera" data-pantalla="espera"><span className="ruedita" />{t.preparando}</div>;

function StepTicks({ pasos }) {
  return <span className="marcas">{pasos.map((p) => <i key={p.id} className={`marca ${p.estado}${p.vivo ? " vivo" : ""}`} />)}</span>;
}

function StepBar({ pasos, abierto, t, abrir }) {
  return (
    <nav className="pasos" aria-label="pasos">
      {pasos.map((p, i) => (
        <React.Fragment key={p.id}>
          {i ? <span className="chevron">›</span> : null}
          <button className={`paso ${p.estado}${p.id === abierto ? " abierto" : ""}`} data-paso={p.id} disabled={!p.puede}
            aria-current={p.id === abierto ? "step" : undefined} title={`Ctrl+${i + 1}`} onClick={() => abrir(p.id)}>
            <span className="numero">{p.estado === "hecho" ? "✓" : i + 1}</span>
            <span className="nombre">{t.recorrido.nombres[i]}</span>
            <span className="linea">{p.sub}</span>
          </button>
        </React.Fragment>
      ))}
    </nav>
  );
}

// The table-time records: folder -> {s (active seconds at the table), mat (seconds of material)}.
const leer_tiempos = () => {
  try {
    const v = JSON.parse(localStorage.getItem("ruvo.tiempoMesa"));
    return v && typeof v === "object" ? v : {};
  } catch {
    return {};
  }
};

function HowItWorks({ t, oculta, setOculta }) {
  const i = t.inicio;
  if (oculta) return <button className="enlace como-mostrar" onClick={() => setOculta(false)}>{i.mostrarComo}</button>;
  return (
    <section className="como" aria-label={i.como}>
      <h2 className="rotulo">{i.como} <button className="enlace" onClick={() => setOculta(true)}>{i.ocultar}</button></h2>
      <ol>
        {PASOS.map((p, k) => (
          <li key={p} data-paso={p} style={{ animationDelay: `${k * 60}ms`, "--k": k / 4, "--k2": (k + 1) / 4 }}>
            <span className="numero">{k + 1}</span> <b>{t.recorrido.nombres[k]}</b> <span>{i.pasos[k]}</span>
          </li>
        ))}
      </ol>
    </section>
  );
}

function StartScreen({ t, recientes, abrir, menu, nuevo, abrirOtro, ahorro, introOculta, setIntroOculta, tarjeta }) {
  const donde = distintivos(recientes);
  return (
    <section className="pantalla inicio" data-pantalla="inicio">
      {tarjeta}
      <div className="hero" aria-label={t.inicio.hero}>
        <span className="rotulo">{t.inicio.titulo}</span>
        <h1>{t.inicio.hero}</h1>
        <p>{t.inicio.heroSub}</p>
        <div className="acciones-hero">
          <button className="boton oro grande" onClick={nuevo}>{t.nuevo} <kbd>{key_label("⌘N")}</kbd></button>
          <button className="soltar-hero" onClick={nuevo}><Icono n="carpeta" tam={30} grosor={1.5} />
            <span className="textos"><b>{t.inicio.soltar}</b><span className="sub">{t.inicio.soltarSub}</span></span></button>
        </div>
      </div>
      <div className="recientes">
        <div className="cabeza-recientes">
          <h2 className="rotulo">{t.inicio.recientes}</h2>
          {ahorro > 0 ? <span className="ahorro" title={t.inicio.ahorroTip}>{t.inicio.ahorroTotal(texto_ahorro(ahorro))}</span> : null}
          <span className="cuenta">{t.inicio.cuantos(recientes.length)}</span>
          <button className="enlace" title={`${t.abrir.boton}\n${t.abrir.tip}\n${key_label("⌘O")}`} onClick={abrirOtro}>{t.abrir.boton}…</button>
        </div>
        {!recientes.length ? <p className="tenue">{t.inicio.vacio}</p> : (
          <ul>
            {recientes.map((r) => (
              <li key={r.dir}>
                <button className="reciente" data-dir={r.dir} onClick={() => abrir(r.dir)} onContextMenu={(e) => { e.preventDefault(); menu(r.dir, e, "puntero"); }}>
                  <span className="titulo-reciente">{r.carpeta ? <span className="grupo">{r.carpeta} › </span> : null}<span className="nombre">{r.nombre}</span>
                    {donde.has(r.dir) ? <span className="donde">{donde.get(r.dir)}</span> : null}</span>
                  <StepTicks pasos={r.pasos} /> <span className={`estado ${r.tono}`}>{r.sub}</span>
                </button>
                <button className="mas" aria-label={t.masAcciones} title={t.masAcciones} data-mas={r.dir} onClick={(e) => menu(r.dir, e)}>⋯</button>
              </li>
            ))}
          </ul>
        )}
      </div>
      <HowItWorks t={t} oculta={introOculta} setOculta={setIntroOculta} />
    </section>
  );
}

// The update: the offer of the last check (automatic every 6 hours and on focus after an hour,
// once the engine is ready), its phase, and the install with the download's percentage.
function useActualizacion({ leerPrefs, cambiarPrefs, seguimiento, motorEstado }) {
  const [oferta, setOferta] = useState(null);
  const [fase, setFase] = useState(null);
  const ultimaBusqueda = useRef({ vez: 0, version: null });
  // A check's offer moves the phase; an automatic one that found the version seen last keeps "later".
  const buscar = async (automatica = true) => {
    const o = await buscar_actualizacion();
    ultimaBusqueda.current.vez = Date.now();
    if (!o?.version) return;
    const misma = o.version === ultimaBusqueda.current.version;
    ultimaBusqueda.current.version = o.version;
    setOferta(o);
    setFase((f) => (f === null ? fase_inicial(o, leerPrefs().actualizacionCerrada) : fase_tras_busqueda(f, { automatica, misma })));
  };
  useEffect(() => {
    if (motorEstado !== "listo") return;
    const h = setInterval(() => buscar(), 6 * 3600 * 1000);
    const foco = () => Date.now() - ultimaBusqueda.current.vez > 3600 * 1000 && buscar();
    window.addEventListener("focus", foco);
    return () => {
      clearInterval(h);
      window.removeEventListener("focus", foco);
    };
  }, [motorEstado]);
  const trabajando = [...seguimiento.job_table.values()].some((r) => !r.fin);
  // The download's percentage while installing, from the shell's progress events.
  const [pctAct, setPctAct] = useState(null);
  useEffect(() => {
    let dejar = null;
    listen("actualizacion:avance", (e) => setPctAct(porcentaje_descarga(e.payload))).then((d) => (dejar = d));
    return () => dejar?.();
  }, []);
  const instalarYa = () => {
    setPctAct(null);
    return instalar_flujo({
      corriendo: () => [...seguimiento.job_table.values()].filter((r) => !r.fin && !r.enCola),
      pausar: (rec) => seguimiento.controlar(rec.id, "pausar").catch(() => {}),
      fase: setFase, dormir: (ms) => new Promise((ok) => setTimeout(ok, ms)),
    });
  };
  useEffect(() => {
    if (fase === "esperando" && !trabajando) instalarYa();
  }, [fase, trabajando]);
  // The update dialog's buttons.
  const elegir = (b) => {
    if (b === "masTarde") {
      setFase("despues");
      cambiarPrefs({ actualizacionCerrada: oferta.version });
    } else if (b === "seguir") setFase("seguir");
    else if (b === "alTerminar") setFase("esperando");
    else instalarYa();
  };
  return { oferta, setOferta, fase, setFase, buscar, trabajando, pctAct, instalarYa, elegir };
}

// The start-up gates: the engine runtime, then the engine's contract (which starts the update
// check and the projects' reading); `reintentar` asks the engine again.
function useArranque({ prefs, leerPrefs, seguimiento, buscar }) {
  const [listoRuntime, setListoRuntime] = useState(null);
  const [motorEstado, setMotorEstado] = useState(null); // null | "listo" | "incompatible" | "no-arranca"
  const [reintentos, setReintentos] = useState(0);
  useEffect(() => {
    motor.media_base();
    invoke("base_estado").then((r) => setListoRuntime(r !== false), () => setListoRuntime(true));
  }, []);
  useEffect(() => {
    if (!listoRuntime || !prefs.bienvenida) return;
    let vivo = true;
    motor.engine_query("version").then(
      async (r) => {
        if (!vivo) return;
        if (r?.contrato !== 1) return setMotorEstado("incompatible");
        setMotorEstado("listo");
        buscar.current();
        await seguimiento.read_at_startup(leerPrefs().proyectos, 3);
        seguimiento.reanudar_al_inicio();
      },
      () => vivo && setMotorEstado("no-arranca"),
    );
    return () => { vivo = false; };
  }, [listoRuntime, reintentos, prefs.bienvenida]);
  return { listoRuntime, setListoRuntime, motorEstado, reintentar: () => setReintentos((n) => n + 1) };
}

// Opening chosen or dropped folders; only the newest examination is used. `hoja` is the sheet it
// leaves (reading, videos found, a folder holding projects, nothing usable); `sumados` the
// projects it has just added, for a moment.
function useAbrirRutas({ t, prefs, leerPrefs, cambiarPrefs, seguimiento, navegar, avisar, abrirProyecto }) {
  const examen = useRef(0);
  const [hoja, setHoja] = useState(null);
  const [sumados, setSumados] = useState([]);
  useEffect(() => {
    if (!sumados.length) return;
    const h = setTimeout(() => setSumados([]), 1200);
    return () => clearTimeout(h);
  }, [sumados]);
  const anteponer = (dirs) => cambiarPrefs({ proyectos: [...dirs, ...leerPrefs().proyectos.filter((p) => !dirs.includes(p))] });
  const proyectos = (r) => {
    const lista = leerPrefs().proyectos;
    const nuevos = r.dirs.filter((d) => !lista.includes(d));
    anteponer(nuevos);
    setSumados(nuevos);
    // A closed group holding the project to open is expanded.
    const g = grupo_de(leerPrefs().carpetas, r.dirs[0]);
    if (g && !g.abierta) cambiarPrefs({ carpetas: leerPrefs().carpetas.map((x) => (x === g ? { ...x, abierta: true } : x)) });
    for (const d of nuevos) seguimiento.refresh_project_state(d);
    sonar("tecla");
    if (nuevos.length !== 1) avisar(nuevos.length ? t.abrir.sumados(nuevos.length) : t.abrir.yaEstaba);
    abrirProyecto(r.dirs[0]);
  };
  const abrirRutas = async (rutas, contar) => {
    const n = ++examen.current;
    const lento = setTimeout(() => n === examen.current && setHoja({ tipo: "leyendo" }), 250);
    const r = await examinar(rutas, { consultar: seguimiento.consultar, lista: leerPrefs().proyectos, contar });
    clearTimeout(lento);
    if (n !== examen.current) return;
    setHoja(null);
    if (r.tipo === "proyectos") proyectos(r);
    else if (r.tipo === "videos") {
      if (r.videos == null) navegar({ tipo: "nuevo", carpetas: r.carpetas });
      else setHoja(r);
    } else if (r.tipo === "contiene") {
      cambiarPrefs({ carpetaAbrir: r.dir });
      setHoja(r);
    } else {
      if (r.tipo === "nada") sonar("error");
      setHoja(r);
    }
  };
  const abrirDialogo = async () => {
    const rutas = await elegir_carpetas({ title: t.elegirCarpetaProyecto, defaultPath: prefs.carpetaAbrir || prefs.carpetaProyectos || undefined });
    if (rutas.length) abrirRutas(rutas, true);
  };
  const cerrarHoja = () => {
    examen.current++;
    setHoja(null);
  };
  return { hoja, setHoja, cerrarHoja, sumados, abrirRutas, abrirDialogo };
}

// Drops from the shell: on a drop zone, the camera list's, or folders to open.
function useSoltar(soltar) {
  const soltarRef = useRef(soltar);
  soltarRef.current = soltar;
  useEffect(() => {
    let dejar = null;
    listen("ventana:soltar", (e) => {
      const d = e.payload || {};
      if (d.tipo === "encima" || d.tipo === "salir") return arrastre_en(d.tipo, d.x, d.y);
      window.dispatchEvent(new CustomEvent("soltar-zona", { detail: { zona: null, tipo: "salir" } }));
      soltarRef.current(d.rutas, d.x, d.y);
    }).then((d) => (dejar = d));
    window.quelmora = Object.freeze({ ...window.quelmora, soltar: (r, x, y) => soltarRef.current(r, x, y) });
    return () => dejar?.();
  }, []);
}

// Frame keys: Ctrl+Alt+S (⌃⌘S on macOS) the sidebar, Ctrl+1..4 steps, Ctrl +/-/0 size,
// Ctrl+Backspace deletes the open project (not from the table), Ctrl+O open; Escape answers no.
function useTeclasMarco({ confirmar, setConfirmar, alternarBarra, abierto, abrirProyecto, prefs, tamanoA, eliminarProyecto, abrirDialogo }) {
  useEffect(() => {
    const tecla = (e) => {
      if (e.key === "Escape") {
        e.preventDefault();
        if (confirmar) {
          confirmar.responder(false);
          setConfirmar(null);
        }
      }
      if (tecla_barra(e)) {
        e.preventDefault();
        alternarBarra.current?.();
        return;
      }
      if (!modificador_primario(e)) return;
      if (/^[1-4]$/.test(e.key) && abierto) {
        const p = abierto.pasos[Number(e.key) - 1];
        if (p.puede) abrirProyecto(abierto.dir, p.id);
        e.preventDefault();
      } else if (["+", "=", "-", "0"].includes(e.key)) {
        tamanoA(e.key === "0" ? 1 : zoom_levels(prefs.tamano, e.key === "-" ? -1 : 1));
        e.preventDefault();
      } else if (e.key === "Backspace" && abierto && !document.querySelector("[data-pantalla=mesa]") && !es_campo_de_texto(document.activeElement)) {
        eliminarProyecto(abierto.dir, abierto.nombre);
        e.preventDefault();
      } else if (e.key.toLowerCase() === "o" && !es_campo_de_texto(document.activeElement)) {
        abrirDialogo();
        e.preventDefault();
      }
    };
    window.addEventListener("keydown", tecla, true);
    return () => window.removeEventListener("keydown", tecla, true);
  });
}

// A native pop-up under the clicked element (or at the pointer), submenus and separators kept;
// the shell answers the chosen entry by event, and the application menu's entries the same way.
function useMenus(tamano, acciones) {
  const popups = useRef(new Map());
  const menuRef = useRef(null);
  useEffect(() => {
    let dejar = null;
    listen("menu:elegido", (e) => menuRef.current?.(e.payload?.id)).then((d) => (dejar = d));
    return () => dejar?.();
  }, []);
  menuRef.current = (id) => {
    if (popups.current.has(id)) return popups.current.get(id)?.();
    acciones()[id]?.();
  };
  return (e, items, donde = "abajo") => {
    const id = `p${Date.now()}`;
    const elegidas = new Map();
    const describir = (lista, prefijo) => lista.map((it, i) => {
      if (it.separador) return { separador: true };
      const clave = `${prefijo}:${i}`;
      if (it.items) return { id: clave, texto: it.texto, activo: true, items: describir(it.items, clave) };
      if (it.activo !== false) elegidas.set(clave, it.accion);
      return { id: clave, texto: it.texto, activo: it.activo !== false };
    });
    const descripcion = describir(items, id);
    popups.current = elegidas;
    const { x, y } = donde === "puntero" ? popup_point(e.clientX, e.clientY, tamano) : popup_below_point(e.currentTarget.getBoundingClientRect(), tamano);
    invoke("plugin:menu|popup", { x, y, items: descripcion }).catch(() => {});
  };
}

const abrir_url = (url) => invoke("plugin:opener|open_url", { url }).catch(() => {});
const en_idioma = (idioma, es, en) => (idioma === "en" ? en : es);

// What the application menu's entries do.
function acciones_de_menu({ navegar, motorEstado, listoRuntime, confirmar, abrirDialogo, tamanoA, prefs, ayuda, informar, abierto }) {
  return {
    nuevo: () => navegar({ tipo: "nuevo" }),
    abrir: () => motorEstado === "listo" && listoRuntime && !confirmar && abrirDialogo(),
    preferencias: () => navegar({ tipo: "prefs" }),
    ampliar: () => tamanoA(zoom_levels(prefs.tamano, 1)),
    reducir: () => tamanoA(zoom_levels(prefs.tamano, -1)),
    tamano: () => tamanoA(1),
    buscar: () => ayuda({ seccion: "version", buscar: true }),
    atajos: () => listoRuntime && ayuda({ seccion: "atajos" }),
    escribir: () => ayuda({ seccion: "soporte", tipo: "pregunta" }),
    informar: () => informar(undefined, abierto?.dir),
    guia: () => abrir_url(en_idioma(prefs.idioma, "https://quelmora.app/guia", "https://quelmora.app/en/guide")),
    licencias: () => motor.engine_query("licencias").then((r) => { if (!r?.archivo) throw 0; }).catch(() =>
      abrir_url(en_idioma(prefs.idioma, "https://quelmora.app/licencias", "https://quelmora.app/en/licenses"))),
    salir: () => invoke("salir").catch(() => {}),
  };
}

// What the frame does to projects: creating one, setting one up again, cancelling, deleting,
// removing from the lists, duplicating, and the project menu.
function useAccionesProyecto({ t, prefs, leerPrefs, cambiarPrefs, seguimiento, tablas, navegar, abrirProyecto, preguntar, espacio, info, popup_below, setEditando }) {
  const mensaje = (e) => motor.engine_error_of(e).mensaje?.[prefs.idioma];
  const caja = (texto) => invoke("plugin:dialog|message", { message: texto, kind: "error" }).catch(() => {});
  const ocupado = (dir) => {
    const rec = seguimiento.job_table.get(dir);
    return Boolean(rec && !rec.fin);
  };
  // Setting a project up again: its stored draft, else one from its state with the table's clock camera.
  const borrador_de_otra = (dir) => {
    const b = leerPrefs().borradores?.[dir];
    if (b) return borrador_guardado(b, seguimiento.estados.get(dir));
    const reloj = tablas?.de(dir)?.modelo?.datos?.camara_hora ?? "auto";
    return borrador_de_estado(seguimiento.estados.get(dir), prefs.idioma, reloj);
  };
  // Once the project is idle only what changed goes to the engine; then the draft is stored and the analysis starts.
  const reanalizar = async (dir, borrador) => {
    while (ocupado(dir)) await new Promise((ok) => setTimeout(ok, 200));
    const antes = borrador_de_otra(dir);
    // The phrases the project holds now, against which a change is told.
    const frasesAntes = antes.microfonos
      ? await motor.engine_query("frases", "--proyecto", dir).then((r) => (Array.isArray(r?.frases) ? r.frases.join(", ") : ""), () => null)
      : null;
    for (const orden of ordenes_reanalisis(dir, antes, borrador, frasesAntes)) {
      try {
        await motor.engine_query(...orden);
      } catch (e) {
        // The camera audio switch is a wish: the analysis goes on without it.
        if (orden[0] === "audio-camara") continue;
        caja(mensaje(e) || t.motorNoArranca);
        return;
      }
    }
    cambiarPrefs({ borradores: { ...(leerPrefs().borradores || {}), [dir]: borrador } });
    await seguimiento.refresh_project_state(dir);
    seguimiento.relaunch_job(dir, "analizar");
    navegar({ tipo: "proyecto", dir, paso: "mesa" });
  };
  const crear = (dir, borrador, grupo) => {
    const p = leerPrefs();
    if (!p.proyectos.includes(dir)) {
      try {
        localStorage.setItem("ruvo.tiempoMesa", JSON.stringify({ ...leer_tiempos(), [dir]: { s: 0, mat: 0 } }));
      } catch {
        // the record stays unwritten
      }
    }
    cambiarPrefs({ proyectos: [dir, ...p.proyectos.filter((x) => x !== dir)], borradores: { ...(p.borradores || {}), [dir]: borrador },
      carpetas: mover_a_grupo(p.carpetas, dir, grupo || null) });
    seguimiento.refresh_project_state(dir).then(() => seguimiento.relaunch_job(dir, "analizar"));
    navegar({ tipo: "proyecto", dir, paso: "mesa" });
  };
  // A project leaves the application: its lists, its group, its state, failure and table.
  const olvidar = (dir) => {
    cambiarPrefs(olvidar_proyecto(leerPrefs(), dir));
    seguimiento.estados.delete(dir);
    seguimiento.fallos.delete(dir);
    seguimiento.job_table.delete(dir);
    tablas?.olvidar?.(dir);
  };
  // Cancelling or deleting: a running job is cancelled and waited for, then `descartar`; answers
  // the engine's answer, or null after showing `fallo` with the engine's message.
  const descartar = async (dir, fallo) => {
    const rec = seguimiento.job_table.get(dir);
    if (rec && !rec.fin && !rec.enCola) {
      seguimiento.pausa_propia.add(rec.id);
      await seguimiento.controlar(rec.id, "cancelar").catch(() => {});
      for (let i = 0; i < 150 && !rec.fin; i++) await new Promise((ok) => setTimeout(ok, 100));
    }
    seguimiento.job_table.delete(dir);
    try {
      return (await motor.engine_query("descartar", "--proyecto", dir)) || {};
    } catch (e) {
      caja(`${fallo}\n\n${mensaje(e) || ""}`);
      return null;
    }
  };
  const cancelarProyecto = async (dir, nombre) => {
    if (!(await preguntar(t.cancelarProyectoTitulo(nombre), t.cancelarMensaje, t.cancelarProyectoSi, t.cancelarNo))) return;
    const borrador = leerPrefs().borradores?.[dir];
    const r = await descartar(dir, t.noSePudoCancelarProyecto);
    if (!r) return;
    olvidar(dir);
    navegar({ tipo: "nuevo", borrador: { ...(borrador || {}), ...r } });
  };
  const g = t.menu.carpetas;
  const eliminarProyecto = async (dir, nombre) => {
    if (!(await preguntar(g.eliminarTitulo(nombre), g.eliminarMensaje, g.eliminarSi, g.eliminarNo))) return;
    if (!(await descartar(dir, g.noSePudoEliminar))) return;
    olvidar(dir);
    navegar({ tipo: "inicio" });
  };
  // Only out of the lists, never while a job of the project runs.
  const quitarProyecto = async (dir, nombre) => {
    if (ocupado(dir) || !(await preguntar(g.quitarTitulo(nombre), g.quitarMensaje, g.quitarSi, g.quitarNo)) || ocupado(dir)) return;
    olvidar(dir);
    navegar({ tipo: "inicio" });
  };
  const duplicarProyecto = async (dir, nombre) => {
    let r;
    try {
      r = await duplicar_proyecto({ dir, nombre, palabra: g.copia, lista: leerPrefs().proyectos, plat: plataforma(),
        consultar: (args) => motor.engine_query(...args) });
    } catch (e) {
      caja(`${g.noSePudoDuplicar}\n\n${mensaje(e) || ""}`);
      return;
    }
    cambiarPrefs(sumar_copia(leerPrefs(), dir, r.dir, r.nombre));
    await seguimiento.refresh_project_state(r.dir);
    abrirProyecto(r.dir);
  };
  const setCarpetas = (carpetas) => cambiarPrefs({ carpetas });
  // The project menu (or a group's, given its items) under the button or at the pointer.
  const menuDe = (dir, e, donde = "abajo", items = null) => {
    if (!items) {
      const nombre = info(dir).nombre;
      items = menu_proyecto(t, leerPrefs().carpetas, dir, {
        mover: (id) => setCarpetas(mover_a_grupo(leerPrefs().carpetas, dir, id)),
        nuevaCarpeta: () => {
          const r = grupo_nuevo(leerPrefs().carpetas, g.carpetaSinNombre, dir);
          setCarpetas(r.carpetas);
          setEditando(r.id);
        },
        duplicar: () => duplicarProyecto(dir, nombre),
        eliminar: () => eliminarProyecto(dir, nombre),
        // Free space, or prepare the viewer again while it is paused.
        liberar: (() => {
          const reg = leerPrefs().espacio?.[dir];
          const pausado = seguimiento.estados.get(dir)?.visor_en_pausa ?? reg?.pausa;
          return { texto: texto_menu_liberar({ ...reg, pausa: pausado }, t, prefs.idioma),
            accion: () => (pausado ? espacio.prepararVisor(dir) : espacio.abrirLiberar(dir, nombre)) };
        })(),
      });
    }
    popup_below(e, items, donde);
  };
  return { borrador_de_otra, reanalizar, crear, cancelarProyecto, eliminarProyecto, quitarProyecto, setCarpetas, menuDe };
}

// The screen the navigation record `pantalla` names, for the open project (`abierto`) by its step.
function pantalla_del_marco(c) {
  const { pantalla, motorEstado, t, prefs, cambiarPrefs, seguimiento, tablas, abierto, pasoEfectivo, navegar, abrirProyecto, ayuda, informar, acciones, avisar, espacio } = c;
  const idioma = prefs.idioma;
  if ((motorEstado === "incompatible" || motorEstado === "no-arranca") && pantalla.tipo !== "ayuda")
    return <EngineUnavailableScreen tipo={motorEstado} t={t} reintentar={c.reintentar}
      descargar={() => abrir_url(en_idioma(idioma, "https://quelmora.app/descargar", "https://quelmora.app/en/download"))}
      informar={(texto) => informar(texto)} />;
  if (pantalla.tipo === "inicio") return c.inicio();
  if (pantalla.tipo === "nuevo")
    return <NewProjectScreen key={JSON.stringify([pantalla.carpetas || [], pantalla.otra || "", Boolean(pantalla.intro)])} t={t} idioma={idioma} prefs={prefs} cambiarPrefs={cambiarPrefs}
      carpetas={pantalla.carpetas} enCarpeta={pantalla.enCarpeta} crear={acciones.crear} informar={(e) => informar(e)}
      otra={pantalla.otra || null} reanalizar={acciones.reanalizar} intro={Boolean(pantalla.intro)} volver={() => navegar({ tipo: "proyecto", dir: pantalla.otra, paso: "mesa" })}
      borrador={pantalla.otra ? acciones.borrador_de_otra(pantalla.otra) : pantalla.borrador || null} />;
  if (pantalla.tipo === "prefs") return <SettingsScreen t={t} prefs={prefs} cambiarPrefs={cambiarPrefs} />;
  if (pantalla.tipo === "ayuda")
    return <HelpScreen key={pantalla.vez} t={t} inicial={pantalla.inicial} idioma={idioma} proyectos={c.proyectos.map((d) => ({ dir: d, nombre: nombre_de(d, seguimiento.estados.get(d)) }))}
      buscar={async () => { const { respuesta, oferta } = await comprobar_actualizacion(); if (oferta) c.setOferta(oferta); return respuesta; }} />;
  const { dir, estado, rec, ajeno } = abierto;
  const fallo = seguimiento.fallos.get(dir);
  if (fallo && !estado)
    return <ProjectErrorScreen fallo={fallo} ocupado={Boolean(rec && !rec.fin)} t={t} idioma={idioma}
      reintentar={() => seguimiento.refresh_project_state(dir)} actualizar={() => ayuda({ seccion: "version", buscar: true })}
      informar={(m) => informar(m, dir)} quitar={() => acciones.quitarProyecto(dir, abierto.nombre)} />;
  if (!estado) return <Espera t={t} />;
  if (pasoEfectivo === "material")
    return <CameraListScreen key={dir} dir={dir} estado={estado} t={t} idioma={idioma} volver={() => navegar({ tipo: "proyecto", dir })}
      guardado={async () => {
        const nuevo = await seguimiento.refresh_project_state(dir);
        navegar({ tipo: "proyecto", dir });
        if (!nuevo?.corte) seguimiento.relaunch_job(dir, "analizar");
      }} />;
  const libre = !rec || (rec.fin && rec.fin !== "error");
  if (pasoEfectivo === "mesa" && !ajeno && libre && estado.analisis === "listo" && (estado.discursos_pendientes > 0 || (pantalla.discursos && estado.discursos_total > 0)))
    return <SpeechScreen key={dir} dir={dir} t={t} terminar={async (cambio) => {
      const nuevo = await seguimiento.refresh_project_state(dir);
      navegar({ tipo: "proyecto", dir });
      if (cambio || !nuevo?.corte) seguimiento.start_job(dir, "armar");
    }} />;
  const tabla = tablas?.de(dir);
  // While a job runs the job panel stays unless its "see the table" was used; a project never analysed keeps it too.
  const corriendo = Boolean(rec && !rec.fin);
  if (pasoEfectivo === "mesa" && tabla && !ajeno && (pantalla.vivo || (!corriendo && (estado.corte || estado.analisis === "listo"))))
    return pantalla_mesa({ ...c, dir, estado, rec, tabla });
  // Review and export of a finished cut.
  if ((pasoEfectivo === "revision" || pasoEfectivo === "exportar") && estado.corte && !ajeno)
    return <ReviewSteps key={dir} dir={dir} estado={estado} rec={rec} paso={pasoEfectivo} t={t} idioma={idioma} seguimiento={seguimiento}
      prefs={c.leerPrefs} guardar={cambiarPrefs} navegar={navegar} informar={(m) => informar(m, dir)} avisar={avisar} nombre={abierto.nombre} mesa={tabla} espacio={espacio} />;
  return <JobPanel dir={dir} estado={estado} rec={rec} ajeno={ajeno} idioma={idioma} t={t} seguimiento={seguimiento}
    pausar={() => seguimiento.pause_job(dir)} lanzar={(cmd) => seguimiento.relaunch_job(dir, cmd)} verDiscursos={() => navegar({ tipo: "proyecto", dir, paso: "mesa", discursos: true })}
    editarCamaras={() => abrirProyecto(dir, "material")} informar={(m) => informar(m, dir)}
    verMesa={tabla && !ajeno && corriendo ? () => navegar({ tipo: "proyecto", dir, paso: "mesa", vivo: true }) : undefined}
    modoVista={prefs.vista || "varios"} masAcciones={(e) => c.popup_below(e, [{ texto: `${t.cancelarProyecto}…`, accion: () => acciones.cancelarProyecto(dir, abierto.nombre) }])} />;
}

// The table screen of the open project.
function pantalla_mesa({ dir, estado, rec, tabla, t, prefs, cambiarPrefs, seguimiento, navegar, abrirProyecto, informar, popup_below }) {
  const sonidoOn = prefs.volClic > 0 || prefs.volAvisos > 0;
  return <PantallaMesa key={dir} m={tabla.modelo} motor={tabla.cola} idioma={prefs.idioma} t={t} carpeta={dir}
    menuEn={(x, y, items) => popup_below({ clientX: x, clientY: y }, items, "puntero")} menuBajo={(e, items) => popup_below(e, items)}
    trabajo={rec && (!rec.fin || rec.fin === "pausado" || rec.fin === "interrumpido") ? rec : null}
    alPausa={() => seguimiento.pause_job(dir)} alSeguir={() => seguimiento.relaunch_job(dir, rec?.comando || "analizar")}
    alRearmar={() => seguimiento.start_job(dir, "armar", { rapido: true })} alAnalizar={() => navegar({ tipo: "nuevo", otra: dir })} alIntro={() => navegar({ tipo: "nuevo", otra: dir, intro: true })}
    discursos={estado.discursos_pendientes ?? null} exportarNo={estado.corte ? null : "corte"} resumenNo={estado.corte ? null : "corte"}
    alExportar={() => abrirProyecto(dir, "exportar")} alRevision={() => abrirProyecto(dir, "revision")}
    alAvisar={() => informar(undefined, dir)} visto={Boolean(prefs.guiaMesa)} alVisto={() => cambiarPrefs({ guiaMesa: true })}
    mudoVisor={prefs.visorMudo === true} alMudoVisor={(v) => cambiarPrefs({ visorMudo: v })}
    sonidoOn={sonidoOn}
    alSonido={() => cambiarPrefs(sonidoOn ? { volClic: 0, volAvisos: 0 } : { volClic: 0.5, volAvisos: 0.8 })} sonar={sonar} />;
}

// What the frame shows of a project: its state and job, whether another process runs it, its
// steps and the one it opens on, its name, its status line and its group.
function info_de(dir, { seguimiento, prefs, tablas, t }) {
  const estado = seguimiento.estados.get(dir) || null;
  const rec = seguimiento.job_table.get(dir) || null;
  const ajeno = Boolean(estado?.trabajo?.estado === "corriendo" && !(rec && !rec.fin));
  const enviado = (prefs.enviados || []).includes(dir);
  const { pasos, natural } = project_steps({ estado, rec, ajeno, enviado, mesaUsable: Boolean(tablas?.de(dir)) }, t);
  const linea = project_status_line({ estado, rec, ajeno, fallo: seguimiento.fallos.get(dir), enviado }, t, kind_of);
  return { dir, estado, rec, ajeno, pasos, natural, nombre: nombre_de(dir, estado), sub: linea.texto, tono: linea.tono, vivo: linea.vivo,
    carpeta: grupo_de(prefs.carpetas, dir)?.nombre || null };
}

// The sidebar: the product, start, the update's entry, the project list and the frame's entries.
function BarraLateral({ t, prefs, angosta, visible, pantalla, vistaAct, oferta, setFase, proyectos, info, acciones, abierto, sumados, editando, setEditando,
  navegar, abrirProyecto, abrirDialogo, ayuda, informar }) {
  return (
    <aside className={`barra${angosta ? " sobrepuesta" : ""}`} hidden={!visible} inert={visible ? undefined : ""} data-abierta={visible ? "si" : "no"}>
      <div className="marca-app rotulo">Quel<span className="oro">mora</span></div>
      <button className={`entrada${pantalla.tipo === "inicio" ? " actual" : ""}`} onClick={() => navegar({ tipo: "inicio" })}>{t.inicioNombre}</button>
      {vistaAct.boton ? (
        <button className="entrada actualizar-barra" data-actualizacion="boton" onClick={() => setFase("ofrece")}>
          <span><i className="punto oro" />{t.actualizacion.nuevaVersion}</span><span className="tenue">Quelmora {oferta.version}</span>
        </button>
      ) : null}
      {proyectos.length ? (
        <ProjectList t={t} filas={proyectos.map(info)} carpetas={prefs.carpetas || []} setCarpetas={acciones.setCarpetas} activo={abierto?.dir}
          recientes={sumados} abrir={(d) => abrirProyecto(d)} menu={acciones.menuDe} nuevoEn={(id) => navegar({ tipo: "nuevo", enCarpeta: id })}
          editando={editando} setEditando={setEditando} sonar={(s) => sonar(s, prefs.volClic)}
          fila={(r) => <><span className="nombre">{r.nombre}</span>{r.estado ? <StepTicks pasos={r.pasos} /> : null}
            <span className={`estado ${r.tono}`}>{r.vivo ? <i className="punto" /> : null}{r.sub}</span></>} />
      ) : null}
      <div className="pie-barra">
        <button className="entrada" onClick={() => navegar({ tipo: "nuevo" })}>{t.nuevo}</button>
        <button className="entrada" title={`${t.abrir.boton}\n${t.abrir.tip}\nCtrl+O`} onClick={abrirDialogo}>{t.abrirProyecto}…</button>
        <button className="entrada" onClick={() => navegar({ tipo: "prefs" })}>{t.preferencias}</button>
        <button className="entrada" onClick={() => ayuda({ seccion: "soporte", tipo: "pregunta" })}>{t.ayudaNombre}</button>
        <button className="enlace" onClick={() => informar(undefined, abierto?.dir)}>{t.algoNoAnda}</button>
      </div>
    </aside>
  );
}

// The frame's question box: Escape, the veil or "no" answer no.
function Confirmar({ confirmar, setConfirmar }) {
  const responder = (si) => {
    confirmar.responder(si);
    setConfirmar(null);
  };
  return (
    <div className="velo-modal" onClick={(e) => e.target === e.currentTarget && responder(false)}>
      <div className="hoja" role="alertdialog" data-confirmar="">
        <h2>{confirmar.titulo}</h2>
        <p>{confirmar.mensaje}</p>
        <div className="botones">
          <button className="boton gris" autoFocus data-respuesta="no" onClick={() => responder(false)}>{confirmar.no}</button>
          <button className="boton peligro" data-respuesta="si" onClick={() => responder(true)}>{confirmar.si}</button>
        </div>
      </div>
    </div>
  );
}

export function AppRoot({ seguimiento, prefs: leerPrefs, guardar, tablas = null }) {
  const [, redibujar] = useReducer((n) => n + 1, 0);
  const prefs = leerPrefs();
  const cambiarPrefs = (cambio) => {
    guardar({ ...leerPrefs(), ...cambio });
    redibujar();
  };
  const t = texts_for(prefs.idioma);
  const [pantalla, setPantalla] = useState({ tipo: "inicio" });
  const [ancho, setAncho] = useState(window.innerWidth);
  const [sobre, setSobre] = useState(false);
  const [barra, setBarra] = useState({ porMesa: false, ultimaMesa: null });
  const alternarBarraRef = useRef(null);
  const [aviso, setAviso] = useState(null);
  const [confirmar, setConfirmar] = useState(null); // {titulo, mensaje, si, no, responder}
  const preguntar = (titulo, mensaje, si, no) => new Promise((responder) => setConfirmar({ titulo, mensaje, si, no, responder }));
  const [editando, setEditando] = useState(null);
  // The engine's readiness starts the update check, which is declared after it: through a ref.
  const buscarRef = useRef(null);
  const arranque = useArranque({ prefs, leerPrefs, seguimiento, buscar: buscarRef });
  const { listoRuntime, motorEstado } = arranque;
  const act = useActualizacion({ leerPrefs, cambiarPrefs, seguimiento, motorEstado });
  buscarRef.current = act.buscar;
  const { oferta, fase, setFase, trabajando } = act;

  // The interface size is the webview's zoom: applied at start and whenever the preference changes,
  // from the settings screen, the keys or the menu alike; the pop-up menus are placed by it.
  const tamano = tamano_en_uso(prefs.tamano);
  useEffect(() => {
    invoke("plugin:webview|set_webview_zoom", { value: tamano }).catch(() => {});
  }, [tamano]);

  // The table screen: a project's table is read when its step is opened, and the frame redraws when it arrives.
  useEffect(() => tablas?.suscribir(() => redibujar()), []);
  useEffect(() => {
    seguimiento.cambio = redibujar;
    const medir = () => setAncho(window.innerWidth);
    window.addEventListener("resize", medir);
    return () => window.removeEventListener("resize", medir);
  }, []);

  // The application menu, rebuilt with the language and the runtime readiness.
  useEffect(() => {
    if (!prefs.bienvenida) return;
    invoke("plugin:menu|set", { menus: app_menu(t, plataforma()) }).catch(() => {});
  }, [prefs.idioma, listoRuntime, prefs.bienvenida]);

  const navegar = (p) => {
    setSobre(false);
    setPantalla(p);
  };
  const avisar = (texto) => setAviso({ texto, vez: Date.now() });
  // The free-space dialog belongs to the frame, so a screen change leaves it open.
  const espacio = useEspacio({ seguimiento, t, idioma: prefs.idioma, prefs: leerPrefs, guardar: cambiarPrefs, avisar });
  useEffect(() => {
    if (!aviso) return;
    const h = setTimeout(() => setAviso(null), 2600);
    return () => clearTimeout(h);
  }, [aviso?.vez]);
  const ayuda = (inicial) => navegar({ tipo: "ayuda", inicial, vez: Date.now() });
  const informar = (error, proyecto) => ayuda({ seccion: "soporte", tipo: "problema", proyecto, error });

  const proyectos = prefs.proyectos || [];
  const info = (dir) => info_de(dir, { seguimiento, prefs, tablas, t });

  const abrirProyecto = (dir, paso) => navegar({ tipo: "proyecto", dir, paso });
  const rutas = useAbrirRutas({ t, prefs, leerPrefs, cambiarPrefs, seguimiento, navegar, avisar, abrirProyecto });
  const { hoja, setHoja, abrirRutas, abrirDialogo } = rutas;

  const abierto = pantalla.tipo === "proyecto" ? info(pantalla.dir) : null;
  const pasoEfectivo = abierto ? (pantalla.paso && abierto.pasos.find((p) => p.id === pantalla.paso)?.puede ? pantalla.paso : abierto.natural) : null;
  useEffect(() => {
    if (abierto && tablas && !tablas.de(abierto.dir)) tablas.cargar(abierto.dir);
  }, [abierto?.dir, pasoEfectivo, Boolean(abierto?.estado?.corte)]);
  useEffect(() => seguimiento.abrir_proyecto?.(abierto?.dir ?? null), [abierto?.dir]);
  const tipoSoltar = pantalla.tipo === "nuevo" || pasoEfectivo === "material" ? "camaras" : pantalla.tipo === "inicio" ? "inicio" : "otro";
  useSoltar((lista, x, y) => {
    if (!lista?.length) return;
    if (soltar_en_zona(lista, x, y)) return;
    if (tipoSoltar === "camaras") return window.dispatchEvent(new CustomEvent("quelmora:soltar-camaras", { detail: lista }));
    if (motorEstado !== "listo") return;
    abrirRutas(lista, tipoSoltar === "otro");
  });

  const tamanoA = (v) => cambiarPrefs({ tamano: v });
  const popup_below = useMenus(tamano, () => acciones_de_menu({ navegar, motorEstado, listoRuntime, confirmar, abrirDialogo, tamanoA, prefs, ayuda, informar, abierto }));
  const acciones = useAccionesProyecto({ t, prefs, leerPrefs, cambiarPrefs, seguimiento, tablas, navegar, abrirProyecto, preguntar, espacio, info, popup_below, setEditando });
  useTeclasMarco({ confirmar, setConfirmar, alternarBarra: alternarBarraRef, abierto, abrirProyecto, prefs, tamanoA, eliminarProyecto: acciones.eliminarProyecto, abrirDialogo });

  if (!prefs.bienvenida) return <WelcomeScreen t={t} elegir={(idioma) => cambiarPrefs({ idioma, bienvenida: true })} />;
  if (listoRuntime === null) return <div className="espera"><span className="ruedita" /></div>;
  if (listoRuntime === false) return <EngineInstallScreen t={t} listo={() => arranque.setListoRuntime(true)} />;

  const angosta = ancho < ANGOSTA;
  const vistaAct = vista_actualizacion(oferta, fase, trabajando);
  const cuerpo = pantalla_del_marco({ pantalla, motorEstado, reintentar: arranque.reintentar, t, prefs, leerPrefs, cambiarPrefs, seguimiento, tablas, abierto, pasoEfectivo,
    navegar, abrirProyecto, ayuda, informar, acciones, avisar, espacio, proyectos, popup_below, setOferta: act.setOferta,
    inicio: () => <StartScreen t={t} recientes={proyectos.map(info)} abrir={(d) => abrirProyecto(d)} menu={acciones.menuDe} nuevo={() => navegar({ tipo: "nuevo" })} abrirOtro={abrirDialogo}
      tarjeta={vistaAct.tarjeta ? <UpdateCard t={t} idioma={prefs.idioma} oferta={oferta} actualizar={() => setFase(trabajando ? "ofrece" : "esperando")} /> : null}
      ahorro={tiempo_ahorrado(leer_tiempos(), proyectos)} introOculta={Boolean(prefs.introOculta)} setIntroOculta={(v) => cambiarPrefs({ introOculta: v })} /> });
  const { visible: barraVisible, alternar: alternarBarra } = barra_lateral({
    angosta, sobre, setSobre, mesaAbierta: cuerpo?.type === PantallaMesa ? abierto.dir : null, estado: barra, setEstado: setBarra,
    barraOculta: Boolean(prefs.barraOculta), ocultar: (barraOculta) => cambiarPrefs({ barraOculta }) });
  alternarBarraRef.current = alternarBarra;
  const claveContenido = JSON.stringify(pantalla);
  return (
    <div className={`marco${angosta ? " angosta" : ""}`}>
      <div className="franja-arrastre" />
      {angosta && sobre ? <div className="velo" onClick={() => setSobre(false)} /> : null}
      <BarraLateral t={t} prefs={prefs} angosta={angosta} visible={barraVisible} pantalla={pantalla} vistaAct={vistaAct} oferta={oferta} setFase={setFase}
        proyectos={proyectos} info={info} acciones={acciones} abierto={abierto} sumados={rutas.sumados} editando={editando} setEditando={setEditando}
        navegar={navegar} abrirProyecto={abrirProyecto} abrirDialogo={abrirDialogo} ayuda={ayuda} informar={informar} />
      <button className="interruptor-barra" title={`${barraVisible ? t.barraOcultar : t.barraMostrar} (${key_label("⌃⌘S")})`}
        onClick={alternarBarra}>☰</button>
      <main className="principal" data-motor={motorEstado === "listo" ? "listo" : motorEstado ? "no" : ""} onClick={(e) => click_sound(e.target)}>
        {vistaAct.banner ? (
          <div className="banner-actualizacion" role="status" data-actualizacion="banner">
            <b>{t.actualizacion.nuevaVersion}</b> <span>{t.actualizacion.bannerLista(oferta.version)}</span> <span className="tenue">{t.actualizacion.bannerTexto}</span>
          </div>
        ) : null}
        {abierto ? (
          <header className="cabecera-proyecto">
            <h1>{abierto.nombre}</h1>
            <StepBar pasos={abierto.pasos} abierto={pasoEfectivo} t={t} abrir={(p) => abrirProyecto(abierto.dir, p)} />
          </header>
        ) : null}
        <InterfaceFailureBoundary clave={claveContenido} t={t} idioma={prefs.idioma} proyecto={abierto ? { dir: abierto.dir, nombre: abierto.nombre } : null}
          alInicio={() => navegar({ tipo: "inicio" })}>
          {cuerpo}
        </InterfaceFailureBoundary>
      </main>
      {hoja ? <Hoja hoja={hoja} t={t} idioma={prefs.idioma} cerrar={rutas.cerrarHoja}
        nuevo={(carpetas) => { setHoja(null); navegar({ tipo: "nuevo", carpetas }); }} abrir={(d) => abrirRutas([d], false)} otra={abrirDialogo} /> : null}
      {confirmar ? <Confirmar confirmar={confirmar} setConfirmar={setConfirmar} /> : null}
      {espacio.dialogo}
      {aviso ? <div className="aviso-app" role="status">{aviso.texto}</div> : null}
      {vistaAct.dialogo ? (
        <UpdateDialog t={t} idioma={prefs.idioma} oferta={oferta} fase={fase} pct={act.pctAct} ocupado={trabajando} botones={vistaAct.botones}
          elegir={act.elegir} />
      ) : null}
    </div>
  );
}

// The update offered: the version, its note, what a running job means, and the buttons or the progress.
function UpdateDialog({ t, idioma, oferta, fase, pct, ocupado, botones, elegir }) {
  const a = t.actualizacion;
  const nota = nota_en(oferta.notas, idioma);
  const texto = { masTarde: a.masTarde, alTerminar: a.alTerminar, ahora: a.ahora, seguir: a.seguir, reintentar: a.reintentar };
  const progreso = texto_progreso(a, fase, pct);
  return (
    <div className="velo-modal">
      <div className="hoja dialogo-actualizacion" role="alertdialog" data-version={oferta.version} data-fase={fase}>
        <div className="marca-app rotulo">Quel<span className="oro">mora</span></div>
        <h2>{fase === "fallo" ? a.tituloFallo : a.titulo}</h2>
        {fase === "fallo" ? <p>{a.textoFallo}</p> : (
          <>
            <p>{a.version}<b>{oferta.version}</b></p>
            <p className="notas">{nota || a.sinNota}</p>
            <p className="tenue">{fase === "ofrece" && ocupado ? a.conTrabajo : a.sinTrabajo}</p>
          </>
        )}
        {progreso ? (
          <div className="progreso-actualizacion"><span className="ruedita" />{progreso}<div className="barra-progreso" data-pct={fase === "instalando" && pct != null ? pct : ""}><i style={{ width: `${fase === "instalando" && pct != null ? pct : 0}%` }} /></div></div>
        ) : (
          <div className="botones">
            {botones.map((b, i) => (
              <button key={b} data-boton={b} autoFocus={i === botones.length - 1}
                className={`boton ${i === botones.length - 1 ? "oro" : b === "masTarde" ? "leve" : "gris"}`} onClick={() => elegir(b)}>{texto[b]}</button>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}

function UpdateCard({ t, idioma, oferta, actualizar }) {
  const a = t.actualizacion;
  const lineas = nota_en(oferta.notas, idioma).split("\n").slice(0, 3).join("\n");
  return (
    <div className="tarjeta-actualizacion" data-actualizacion="tarjeta">
      <div className="marca-app rotulo">Quel<span className="oro">mora</span></div>
      <h2>{a.tarjetaTitulo(oferta.version)}</h2>
      <p>{a.tarjetaTexto}</p>
      {lineas ? <p className="notas">{lineas}</p> : null}
      <button className="boton oro" onClick={actualizar}>{a.ahora}</button>
    </div>
  );
}

// The open sheet: reading, footage found, part of a project, a folder of projects, nothing usable.
function Hoja({ hoja, t, idioma, cerrar, nuevo, abrir, otra }) {
  const a = t.abrir;
  useEffect(() => {
    const tecla = (e) => e.key === "Escape" && cerrar();
    window.addEventListener("keydown", tecla);
    return () => window.removeEventListener("keydown", tecla);
  });
  let titulo = "", texto = "", accion = "", botones = null;
  if (hoja.tipo === "leyendo") {
    texto = a.leyendo;
    botones = <button className="boton gris" onClick={cerrar}>{a.cancelar}</button>;
  } else if (hoja.tipo === "videos") {
    titulo = a.videosTitulo(hoja.carpetas.length);
    texto = a.videosMensaje(hoja.carpetas.length, hoja.videos);
    botones = <><button className="boton gris" onClick={cerrar}>{a.cancelar}</button><button className="boton oro" onClick={() => nuevo(hoja.carpetas)}>{a.crear}</button></>;
  } else if (hoja.tipo === "parte") {
    titulo = a.parteTitulo;
    texto = a.parte(hoja.nombre);
    botones = <><button className="boton gris" onClick={cerrar}>{a.cancelar}</button><button className="boton oro" data-accion="abrir-ese" onClick={() => abrir(hoja.dir)}>{a.abrirEse(hoja.nombre)}</button></>;
  } else if (hoja.tipo === "contiene") {
    titulo = a.contieneTitulo;
    texto = a.contiene(hoja.n);
    botones = <button className="boton gris" onClick={cerrar}>{a.cerrar}</button>;
  } else {
    const n = hoja.motivo === "motor" ? null : a.nada[hoja.motivo];
    titulo = n ? n.titulo : a.motorTitulo;
    texto = n ? n.mensaje : hoja.mensaje?.[idioma] || t.motorNoArranca;
    accion = n ? n.accion : ["proyecto_danado", "proyecto_nuevo", "interno", "rescates_ilegibles"].includes(hoja.codigo) ? "" : hoja.accion?.[idioma] || "";
    botones = <><button className="boton gris" onClick={cerrar}>{a.cerrar}</button><button className="boton oro" onClick={otra}>{a.otra}</button></>;
  }
  return (
    <div className="velo-modal" onClick={(e) => e.target === e.currentTarget && cerrar()}>
      <div className="hoja" role={hoja.tipo === "nada" ? "alertdialog" : "dialog"} aria-busy={hoja.tipo === "leyendo"} data-hoja={hoja.tipo}>
        {titulo ? <h2>{titulo}</h2> : null}
        <p>{texto}</p>
        {accion ? <p className="accion">{accion}</p> : null}
        <div className="botones">{botones}</div>
      </div>
    </div>
  );
}
export { PASOS };
