// The table screen: header with the progress pill, the job and speeches strips, the upper work area
// (clips, viewer, adjust panel) and the timeline area, their borders, maximising, the toast, the
// side panels and the helpers; every change goes to the model at once and settles in the background.
import React, { useEffect, useLayoutEffect, useRef, useState } from "react";
import { usarMesa } from "./usar.js";
import { cargarMesa } from "./modelo.js";
import { estadoPildora, faseMesa, avanzarEstimacion, trabajoDePildora } from "./pildora.js";
import { programarAsiento } from "./asiento.js";
import { camaraDeHora } from "./relojes.js";
import { registroLugar, guardarLugar, leerLugar, volverAlLugar } from "./recuerdo.js";
import { Ayudas, Icono, tip, tipNombre, BotonInfo } from "./piezas.jsx";
import { PanelCorte } from "./panel.jsx";
import { TablaClips } from "./clips.jsx";
import { VistaVisor, TiraSecuencias, BarraHerramientas } from "./visor.jsx";
import { PanelRevisar, PanelBuscar, PanelRelojes } from "./lados.jsx";
import { GuiaPasos, AtajosTeclado, PASOS_MESA } from "./guia.jsx";
import { PanelDiscursos } from "./discursos.jsx";
import { TrabajoEnCurso, AvisoEnlace, AvisoInutiles } from "./enlace.jsx";
import { contarTiempo, PASO_S } from "./tiempo.js";
import { pendientesDe as pendientesDeLista } from "./discursos.js";
import { LienzoMesa, restaurarVistos, guardarVistos } from "./lienzo.js";
import { manejarLinea } from "./gestos.js";
import { ajustar, anchoUtil, cambiosVacio, limitarPaneo, ponerCabezal, totalVista } from "./linea.js";
import { valorReloj } from "./relojes.js";
import { crearOndas } from "./ondas.js";
import { media_url } from "../src/motor.js";

const TOAST_LARGO = new Set(["rechazado", "relojNoGuardado", "fijosPerdidos", "unaCamara", "relojDeHora"]);
const nada = () => {};
const leerJSON = (k) => {
  try {
    return JSON.parse(localStorage.getItem(k) || "{}") || {};
  } catch {
    return {};
  }
};
const escribirJSON = (k, v) => {
  try {
    localStorage.setItem(k, JSON.stringify(v));
  } catch {
    // without storage nothing is kept
  }
};

// The seal "Corte listo": once per project, when the root left the mark "pendiente".
export function tomarSello(carpeta) {
  const d = leerJSON("ruvo.sello");
  if (!carpeta || d[carpeta] !== "pendiente") return false;
  escribirJSON("ruvo.sello", { ...d, [carpeta]: "hecho" });
  return true;
}

export function Pildora({ m, t, trabajo, alPausa, alSeguir, alRearmar, alAnalizar, confirmando, esperan, carpeta, sonar }) {
  const [cuenta, setCuenta] = useState(0);
  const [sello, setSello] = useState(false);
  const tp = t.mesa.pildora;
  const tr = trabajoDePildora(trabajo);
  const { fase } = faseMesa(m.datos.archivos);
  useEffect(() => {
    const h = setInterval(() => setCuenta((c) => avanzarEstimacion(c, fase, tr)), 300);
    return () => clearInterval(h);
  }, [fase, tr?.estado]);
  useEffect(() => {
    if (fase === "fin" && !tr && tomarSello(carpeta)) {
      sonar("listo");
      setSello(true);
      const h = setTimeout(() => setSello(false), 2000);
      return () => clearTimeout(h);
    }
    return undefined;
  }, [fase, Boolean(tr)]);
  const e = estadoPildora({ archivos: m.datos.archivos, trabajo: tr, confirmando, sinRazones: m.datos.sin_razones === true,
    sello, esperan, cuenta: fase === "fina" ? cuenta : 0 }, tp);
  const hacer = { volver: alAnalizar, rearmar: alRearmar, pausa: alPausa, seguir: alSeguir }[e.boton];
  return (
    <div id="pildora" className={`m-pildora f-${e.fase}${sello ? " m-sello" : ""}`} data-fase={e.fase}>
      {e.gira ? <span className="ruedita" /> : null}
      {e.previaLista ? <span className="m-chip">{tp.previaLista}</span> : null}
      <span className="m-pildora-texto" title={e.texto}>{e.check ? <Icono n="check" /> : null}{e.texto}</span>
      <span className="m-barra"><i style={{ width: `${Math.round(e.fraccion * 100)}%` }} /></span>
      {e.boton ? (
        <button type="button" className="boton chico" data-boton={e.boton} onClick={() => hacer?.()}
          {...(e.boton === "rearmar" ? tip(tp.tipRearmar) : {})}>{tp.botones[e.boton]}</button>
      ) : null}
    </div>
  );
}

// A border that resizes one area through a CSS variable.
export function Divisor({ id, variable, eje, signo, minimo, maximo, defecto, texto, raiz }) {
  const [arrastre, setArrastre] = useState(false);
  const bajar = (e) => {
    const el = raiz.current;
    const inicio = eje === "x" ? e.clientX : e.clientY;
    const valor = parseFloat(getComputedStyle(el).getPropertyValue(variable)) || defecto;
    setArrastre(true);
    const mover = (ev) => {
      const d = (eje === "x" ? ev.clientX : ev.clientY) - inicio;
      const v = Math.min(Math.max(valor + signo * d, minimo), Math.max(minimo, maximo(el)));
      el.style.setProperty(variable, `${v}px`);
    };
    const soltar = () => {
      setArrastre(false);
      window.removeEventListener("pointermove", mover);
      window.removeEventListener("pointerup", soltar);
    };
    window.addEventListener("pointermove", mover);
    window.addEventListener("pointerup", soltar);
  };
  return <div id={id} className={`m-divisor m-${eje}${arrastre ? " m-arrastre" : ""}`} {...tip(texto)} onPointerDown={bajar}
    onDoubleClick={() => raiz.current.style.setProperty(variable, `${defecto}px`)} />;
}

function BotonMaxi({ area, maxi, alternar, t }) {
  const es = maxi === area;
  return (
    <button type="button" className="m-maxi" data-maxi={area} {...tipNombre(es ? t.mesa.pantalla.mini : t.mesa.pantalla.maxi)}
      onClick={() => alternar(area)}><Icono n={es ? "mini" : "maxi"} /></button>
  );
}

const pendientesDe = (m) => pendientesDeLista(m.datos.discursos);
const vistos = new WeakMap();
const lugaresVueltos = new WeakSet();

// The area under a point: the nearest enclosing of the clips, the viewer, the panel and the timeline.
function areaBajo(x, y) {
  const el = typeof x === "number" ? document.elementFromPoint(x, y) : null;
  return el?.closest?.("#clips, #visor, #panel, #abajo")?.id || null;
}

// The hooks the screen lends the model (pins, controls, speeches, hand marks, links, the clock
// camera, maximising, shortcuts) and the screen's keys; each is replaced by one that does nothing
// when the screen goes, and a settle still waiting out its delay starts then.
function useHooksMesa({ m, motor, discursos, setMaxi, setMenu, setAtajos, setConfirmando, maxiRef }) {
  useEffect(() => {
    const asiento = programarAsiento(m, motor, 700);
    m.alFijar = (items) => { motor.fijar(items); asiento(); };
    m.alAjustes = () => asiento();
    m.alDiscurso = (dec) => motor.discursos(dec).then(() => cargarMesa(motor, () => m));
    // A hand-marked speech change settles at once; its answer goes back to the model.
    m.alManual = (op) => {
      const r = motor.manual(op);
      asiento(false);
      return r;
    };
    m.alEnlace = async (args) => {
      const r = await motor.enlace(args);
      if (!args.includes("--ondas")) asiento();
      return r;
    };
    m.asiento = asiento;
    // The clock camera chosen (or the automatic choice asked) goes to the engine; a refusal undoes it.
    m.ui.alHora = (auto) => {
      motor.hora(auto ? "auto" : camaraDeHora(m.datos, m.refCam))
        .catch(() => { m.refCam = null; m.toast("relojNoGuardado"); })
        .finally(() => { if (auto) { m.horaAuto = false; m.avisar(); } });
    };
    m.ui.alMaxi = () => setMaxi((x) => (x ? null : areaBajo(m.ui.cx, m.ui.cy)));
    m.ui.alAtajos = () => { setMenu(null); setAtajos(true); };
    m.ui.alDiscursos = () => (m.datos.discursos.length || discursos != null) && m.verDiscursos(!m.discursosAbierto);
    const fuera = motor.suscribir((ocupado) => setConfirmando(ocupado));
    const mover = (e) => { m.ui.cx = e.clientX; m.ui.cy = e.clientY; };
    window.addEventListener("pointermove", mover);
    const teclas = (e) => {
      if (e.target.closest?.("input, textarea, [contenteditable]")) return;
      if (e.key === "`") m.ui.alMaxi();
      else if (e.key === "?") m.ui.alAtajos();
      else if (e.key === "Escape" && maxiRef.current) setMaxi(null);
      else if ((e.key === "f" || e.key === "F") && (e.metaKey || e.ctrlKey)) { e.preventDefault(); m.ui.alBuscar?.(); }
      else if (e.key === "d" || e.key === "D") m.ui.alDiscursos();
    };
    window.addEventListener("keydown", teclas);
    return () => {
      asiento.ya();
      fuera();
      window.removeEventListener("pointermove", mover);
      window.removeEventListener("keydown", teclas);
      m.alFijar = m.alAjustes = m.alDiscurso = m.toast = nada;
      m.alEnlace = () => Promise.reject(new Error("cerrada"));
      m.alManual = () => Promise.resolve(null);
      m.asiento = () => Promise.resolve();
      for (const k of ["alMaxi", "alAtajos", "alDiscursos", "alReloj", "alHora"]) m.ui[k] = nada;
    };
  }, [m, motor]);
}

// The timeline canvases: the renderer and its frame loop, the gestures; the watched fragments
// and the place on the table, remembered every 3 s and on closing, taken back the first time a
// model opens.
function useLineaDeTiempo({ m, motor, carpeta, t, idioma, raiz }) {
  const lienzoRef = useRef(null);
  useEffect(() => {
    const tl = raiz.current.querySelector("#tl");
    const zoom = raiz.current.querySelector("#zoom");
    const aUrl = (ref) => media_url(ref.startsWith("/") ? ref : `${carpeta}/${ref}`);
    const lienzo = new LienzoMesa(m, tl, zoom, { t, idioma, resolver: aUrl, etiquetaTc: raiz.current.querySelector("#tc"),
      ondas: crearOndas(), reducido: window.matchMedia?.("(prefers-reduced-motion: reduce)").matches });
    lienzo.urlOnda = aUrl;
    m.ui.urlMiniatura = aUrl;
    m.ui.url = aUrl;
    lienzoRef.current = lienzo;
    lienzo.tam();
    ajustar(m, false);
    if (!m.vistos) restaurarVistos(m, carpeta);
    m.ui.lugar = () => {
      const l = cambiosVacio(m) ? m.refVacia : m.lugarDelCabezal();
      return { ruta: m.datos.archivos[l?.a]?.ruta ?? null, off: l?.off ?? 0, vis: anchoUtil(m) / m.pxs };
    };
    m.ui.colocar = (ruta, off) => {
      const a = m.datos.archivos.findIndex((x) => x.ruta === ruta);
      if (a < 0) return false;
      ponerCabezal(m, { a, off });
      return true;
    };
    m.ui.verSegundos = (s) => {
      m.cam = null;
      m.pxs = anchoUtil(m) / s;
      limitarPaneo(m);
      m.ui.vistaTocada = true;
    };
    m.ui.totalSegundos = () => totalVista(m);
    if (carpeta && !lugaresVueltos.has(m)) {
      lugaresVueltos.add(m);
      const antes = m.vista;
      const distinto = volverAlLugar(m, leerLugar(localStorage, carpeta), {
        colocar: m.ui.colocar, ver: m.ui.verSegundos,
        total: () => { if (m.vista !== antes) ajustar(m, false); return m.ui.totalSegundos(); },
      });
      if (distinto) m.toast("seguiste");
      m.avisar();
    }
    lienzo.iniciar();
    const medir = new ResizeObserver(() => lienzo.tam());
    medir.observe(tl);
    medir.observe(zoom);
    const quitar = manejarLinea(tl, m, lienzo, zoom);
    m.ui.lienzo = lienzo;
    m.ui.alReloj = (c) => motor.reloj(c, (hora) => valorReloj(m, c, hora ?? m.datos.camara_hora)).catch(() => m.toast("relojNoGuardado"));
    let guardados = m.vistos?.ids.size ?? 0;
    let ultimo = null;
    const recordar = () => {
      if (!carpeta) return;
      ultimo = guardarLugar(localStorage, carpeta, registroLugar(m, m.ui.lugar()), ultimo);
      const n = m.vistos?.ids.size ?? 0;
      if (n !== guardados) guardarVistos(carpeta, m.vistos.ids);
      guardados = n;
    };
    const cada = setInterval(recordar, 3000);
    return () => {
      clearInterval(cada);
      recordar();
      quitar();
      medir.disconnect();
      lienzo.soltar();
      m.ui.lienzo = null;
      lienzoRef.current = null;
    };
  }, [m, motor, carpeta]);
  useEffect(() => {
    if (!lienzoRef.current) return;
    lienzoRef.current.t = t;
    lienzoRef.current.idioma = idioma;
    lienzoRef.current.marcar();
  }, [t, idioma]);
}

// The header: the product and project, the pill, and on the right the report link, help, sounds,
// search, review, speeches, the summary and the export.
function CabeceraMesa({ m, t, props, confirmando, pendientes, esperan, listo, corre, franjaDiscursos, bloqueo, menu, setMenu }) {
  const { trabajo, alPausa, alSeguir, alRearmar, alAnalizar, alAvisar, alSonido, sonidoOn, discursos, resumenNo, exportarNo, alRevision, alExportar, carpeta = "", sonar = nada } = props;
  const tp = t.mesa.pantalla;
  const ayudaBtn = useRef(null);
  return (
    <header className="m-cabecera arrastre">
      <div className="m-marca"><span className="m-logo" aria-hidden="true" /><span className="m-producto"><b>Quel</b>mora</span>
        <span className="m-proyecto" title={m.datos.proyecto}>{m.datos.proyecto}</span></div>
      <Pildora m={m} t={t} trabajo={trabajo} alPausa={alPausa} alSeguir={alSeguir} alRearmar={alRearmar} alAnalizar={alAnalizar}
        confirmando={confirmando} esperan={pendientes.length} carpeta={carpeta} sonar={sonar} />
      <div className="m-derecha">
        {corre && alAvisar ? <button type="button" className="enlace m-avisanos" onClick={alAvisar}>{t.avisanos}</button> : null}
        <button type="button" id="ayudaBtn" ref={ayudaBtn} className="m-boton" {...tipNombre(tp.ayuda)} onClick={() => {
          const r = ayudaBtn.current.getBoundingClientRect();
          setMenu(menu ? null : { x: Math.min(r.right - 250, window.innerWidth - 262), y: r.bottom + 6 });
        }}><Icono n="ayuda" /></button>
        <button type="button" className="m-boton" {...tipNombre(tp.sonidos)} onClick={alSonido}><Icono n={sonidoOn ? "altavoz" : "mudo"} /></button>
        <button type="button" id="buscarBtn" className="m-boton" aria-pressed={m.buscarAbierto} {...tip(tp.tipBuscar)}
          onClick={() => (m.buscarAbierto ? m.verBuscar(false) : m.ui.alBuscar?.())}><Icono n="lupa" /><span className="m-etiqueta">{tp.buscar}</span></button>
        {m.datos.revisar.length ? (
          <button type="button" id="revisarBtn" className="m-boton" aria-pressed={m.revisarAbierto} onClick={() => m.verRevisar(!m.revisarAbierto)}>
            <Icono n="alerta" /><span className="m-etiqueta">{tp.revisar}</span><span className="m-insignia">{m.datos.revisar.length}</span></button>
        ) : null}
        {discursos != null || m.datos.discursos.length ? (
          <button type="button" id="discursos" className={`m-boton${esperan > 0 ? " m-esperan" : ""}`} {...tip(tp.tipDiscursos)}
            aria-pressed={m.discursosAbierto} onClick={() => m.verDiscursos(!m.discursosAbierto)}>
            <Icono n="mic" /><span className="m-etiqueta">{tp.discursos}</span>
            {esperan > 0 ? <span className="m-insignia">{esperan}<span className="m-etiqueta"> {tp.porRevisar(esperan).replace(/^\d+ /, "")}</span></span> : null}
          </button>
        ) : null}
        <button type="button" id="resumen" className="boton gris" disabled={!listo || Boolean(resumenNo)}
          {...tip(`${tp.resumen}|${bloqueo(resumenNo, "resumen")}`)} onClick={alRevision}>{tp.resumen}</button>
        <button type="button" id="enviar" className={`boton${franjaDiscursos ? " gris" : " oro"}`} disabled={!listo || Boolean(exportarNo)}
          {...tip(`${tp.exportar}|${bloqueo(exportarNo, "exportar")}`)} onClick={alExportar}>{tp.exportar}</button>
      </div>
    </header>
  );
}

// The strips under the header: the job's, and the speeches waiting for review.
function Franjas({ m, t, linea, trabajo, franjaDiscursos, pendientes, reconocidos, refrescar }) {
  const tp = t.mesa.pantalla;
  return (
    <>
      {linea ? (
        <div id="franjaTrabajo" className={`m-franja-linea${linea.alerta ? " m-alerta" : ""}`} role={linea.alerta ? "alert" : "status"}>
          <b>{linea.titulo}</b>{linea.sub ? <span>{linea.sub}</span> : null}
          {(linea.botones || []).map((b, i) => (
            <button key={i} type="button" className={`boton chico${i === 0 && !linea.discreta ? " oro" : " gris"}`} title={b.tip} onClick={b.hacer}>{b.texto}</button>
          ))}
        </div>
      ) : null}
      {franjaDiscursos ? (
        <div id="franjaDiscursos" className="m-franja-linea" role="status">
          <Icono n="mic" /><b>{tp.discursosListos(pendientes.length)}</b>
          <span>{trabajo && !trabajo.fin && trabajo.comando === "analizar" ? tp.sigueAnalisis : tp.entraEntero}</span>
          <button type="button" className="boton chico gris" {...tip(tp.tipAhoraNo)} onClick={() => { pendientes.forEach((id) => reconocidos.add(id)); refrescar((x) => x + 1); }}>{tp.ahoraNo}</button>
          <button type="button" className="boton chico oro" {...tip(tp.tipRevisarDiscursos)} onClick={() => m.verDiscursos(true)}>{tp.revisarDiscursos}</button>
        </div>
      ) : null}
    </>
  );
}

export function PantallaMesa(props) {
  const { m, motor, idioma, t, trabajo, linea, alPausa, alSeguir, alRearmar, discursos, exportarNo, resumenNo, alExportar,
    alRevision, alAnalizar, alIntro, alAvisar, visto, alVisto, sonidoOn, alSonido, carpeta = "", sonar = nada } = props;
  usarMesa(m);
  const raiz = useRef(null);
  const [maxi, setMaxi] = useState(null);
  const [guia, setGuia] = useState(false);
  const [atajos, setAtajos] = useState(false);
  const [menu, setMenu] = useState(null);
  const [toast, setToast] = useState(null);
  const [confirmando, setConfirmando] = useState(false);
  const [, refrescar] = useState(0);
  const tp = t.mesa.pantalla;
  if (!vistos.has(m)) vistos.set(m, new Set());
  const reconocidos = vistos.get(m);

  // What the screen lends the model and the views.
  m.ui = m.ui || {};
  m.vista = m.vista || "completa";
  m.herr = m.herr || "sel";
  m.idioma = idioma;
  m.ui.carpeta = carpeta;
  m.ui.maxi = Boolean(maxi);
  m.ui.confirmando = confirmando;
  const toastRef = useRef(null);
  m.toast = (clave, a, b) => {
    const f = t.mesa.toast[clave];
    const texto = typeof f === "function" ? f(a, b) : f || clave;
    if (TOAST_LARGO.has(clave)) sonar("error");
    clearTimeout(toastRef.current);
    setToast({ texto, vez: Date.now() });
    toastRef.current = setTimeout(() => setToast(null), TOAST_LARGO.has(clave) ? 5000 : 2800);
  };

  const maxiRef = useRef(maxi);
  maxiRef.current = maxi;
  useHooksMesa({ m, motor, discursos, setMaxi, setMenu, setAtajos, setConfirmando, maxiRef });
  // Active time on the table, for the saved-time estimate.
  useEffect(() => {
    if (!carpeta) return undefined;
    const c = contarTiempo({ almacen: localStorage, carpeta, material: () => m.datos.archivos.reduce((s, x) => s + (x.d || 0), 0),
      visible: () => document.visibilityState === "visible" && document.hasFocus(), reproduce: () => Boolean(m.ui.vel) });
    const h = setInterval(c.tic, PASO_S * 1000);
    const uso = () => c.actividad();
    const eventos = ["pointerdown", "pointermove", "keydown", "wheel"];
    for (const e of eventos) window.addEventListener(e, uso, true);
    return () => {
      clearInterval(h);
      for (const e of eventos) window.removeEventListener(e, uso, true);
      c.cerrar();
    };
  }, [m, carpeta]);

  useLineaDeTiempo({ m, motor, carpeta, t, idioma, raiz });

  useEffect(() => {
    if (visto === false) {
      const h = setTimeout(() => setGuia(true), 600);
      return () => clearTimeout(h);
    }
    return undefined;
  }, []);

  const alternar = (a) => setMaxi((x) => (x === a ? null : a));

  const { fase } = faseMesa(m.datos.archivos);
  const corre = Boolean(trabajo && !trabajo.fin);
  const listo = fase === "fin" && !corre;
  const pendientes = pendientesDe(m);
  const esperan = discursos ?? pendientes.length;
  const franjaDiscursos = !m.discursosAbierto && pendientes.some((id) => !reconocidos.has(id));
  const bloqueo = (no, propio) => {
    if (listo) return no ? tp.bloqueo[no] : tp.bloqueo[propio];
    return fase === "fin" ? tp.bloqueo.espera : tp.bloqueo.analisis;
  };
  const vacio = m.datos.planos.length ? null : trabajo || fase !== "fin" ? "espera" : m.datos.sin_razones ? "rearmar" : "nada";
  const clases = ["mesa", linea && franjaDiscursos ? "m-franja2" : linea || franjaDiscursos ? "m-franja" : "", maxi ? `m-maxi-${maxi}` : ""].filter(Boolean).join(" ");

  return (
    <div className={clases} ref={raiz} data-pantalla="mesa">
      <CabeceraMesa m={m} t={t} props={props} confirmando={confirmando} pendientes={pendientes} esperan={esperan} listo={listo} corre={corre}
        franjaDiscursos={franjaDiscursos} bloqueo={bloqueo} menu={menu} setMenu={setMenu} />
      <Franjas m={m} t={t} linea={linea} trabajo={trabajo} franjaDiscursos={franjaDiscursos} pendientes={pendientes} reconocidos={reconocidos} refrescar={refrescar} />
      <div id="arriba">
        <TablaClips m={m} t={t} idioma={idioma} maxi={<BotonMaxi area="clips" maxi={maxi} alternar={alternar} t={t} />} raiz={raiz} />
        <Divisor id="bordeClips" variable="--ancho-clips" eje="x" signo={1} minimo={0} defecto={260} texto={tp.ancho} raiz={raiz}
          maximo={(el) => window.innerWidth - 250 - (parseFloat(getComputedStyle(el).getPropertyValue("--ancho-panel")) || 340) - 10} />
        <VistaVisor m={m} t={t} idioma={idioma} menuEn={props.menuEn} mudo={props.mudoVisor} alMudo={props.alMudoVisor} oro={!franjaDiscursos} maxi={<BotonMaxi area="visor" maxi={maxi} alternar={alternar} t={t} />} />
        <Divisor id="bordePanel" variable="--ancho-panel" eje="x" signo={-1} minimo={260} defecto={340} texto={tp.ancho} raiz={raiz}
          maximo={() => window.innerWidth * 0.4} />
        <section id="panel" className="m-panel">
          <div className="m-cabeza"><h2>{tp.corte}</h2><BotonInfo texto={tp.infoCorte} t={t.mesa} /><BotonMaxi area="panel" maxi={maxi} alternar={alternar} t={t} /></div>
          <PanelCorte m={m} t={t} idioma={idioma} menuBajo={props.menuBajo} ocupado={confirmando} vacio={vacio ? tp.vacio[vacio][0] : null} />
        </section>
      </div>
      <Divisor id="divisor" variable="--alto-tl" eje="y" signo={-1} minimo={200} defecto={410} texto={tp.alto} raiz={raiz}
        maximo={() => window.innerHeight - 200} />
      <div id="abajo">
        <TiraSecuencias m={m} t={t} idioma={idioma} maxi={<BotonMaxi area="abajo" maxi={maxi} alternar={alternar} t={t} />} />
        <BarraHerramientas m={m} t={t} />
        <canvas id="tl" />
        {vacio ? (
          <div id="tlVacio" className="m-vacio" data-tipo={vacio}>
            <b>{tp.vacio[vacio][0]}</b><span>{tp.vacio[vacio][1]}</span>
            {vacio === "rearmar" ? <button type="button" className="boton oro" onClick={alRearmar}>{t.mesa.pildora.botones.rearmar}</button> : null}
            {vacio === "nada" ? <button type="button" className="boton oro" onClick={alAnalizar}>{t.mesa.pildora.botones.volver}</button> : null}
          </div>
        ) : null}
        <canvas id="zoom" />
        <TrabajoEnCurso m={m} t={t} />
        <AvisoEnlace m={m} t={t} />
        <AvisoInutiles m={m} t={t} />
      </div>
      <PanelRelojes m={m} t={t} idioma={idioma} lienzo={() => raiz.current?.querySelector("#tl")} />
      <PanelRevisar m={m} t={t} alAnalizar={alAnalizar} />
      <PanelDiscursos m={m} t={t} idioma={idioma} />
      <PanelBuscar m={m} t={t} idioma={idioma} cargar={() => motor.dicho()} alAnalizar={alAnalizar} />
      <div id="tip" className="m-tiplinea" hidden /><div id="tipHerr" className="m-tiplinea" hidden /><div id="pincel" className="m-tiplinea" hidden />
      {toast ? <div id="toast" className="m-toast" role="status" key={toast.vez}>{toast.texto}</div> : null}
      <Ayudas raiz={raiz} pista={t.mesa.pistaAtajo} />
      {menu ? (
        <div className="m-velo-menu" onPointerDown={(e) => e.target === e.currentTarget && setMenu(null)}>
          <div id="ayudaMenu" className="m-menu" role="menu" style={{ left: menu.x, top: menu.y }}>
            <button type="button" role="menuitem" onClick={() => { setMenu(null); setGuia(true); }}>{tp.menuRecorrido}</button>
            {alIntro ? <button type="button" role="menuitem" onClick={() => { setMenu(null); alIntro(); }}>{tp.menuIntro}</button> : null}
            <button type="button" role="menuitem" onClick={() => m.ui.alAtajos()}>{tp.menuAtajos}<kbd>?</kbd></button>
          </div>
        </div>
      ) : null}
      {guia ? <GuiaPasos pasos={PASOS_MESA} t={t} alTerminar={() => { setGuia(false); alVisto?.(); }} /> : null}
      {atajos ? <AtajosTeclado t={t} cerrar={() => setAtajos(false)} /> : null}
    </div>
  );
}
