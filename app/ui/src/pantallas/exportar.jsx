// The export sheet: the editing host, the sequences and their rate, the footage check, the send
// through `enviar` with every outcome in words the user can act on, and the sent state.
import React, { useEffect, useReducer, useRef, useState } from "react";
import { key_label, modificador_primario, plataforma } from "../catalogo.js";
import * as motor from "../motor.js";
import { invoke } from "../puente.js";
import { sonar } from "../sonidos.js";
import {
  classify_send_result, duracion_hms, etiqueta_fps, guardar_destino, leer_destino, letras_ocultas, linea_estado, opciones_fps, send_status_box,
  linea_ahorro, tiempo_en_mesa, secuencias_de_mesa, rechazados_enviados, rutas_de_mesa, alerta_sin_asentar, fallo_armar, reasentar, pendientes_al_abrir, texto_faltan, revisar_envio,
  asentando, esperar_asiento,
} from "../envio.js";
import { TrustReportViewer } from "./informe.jsx";

const revelar = (ruta) => invoke("plugin:opener|reveal_item_in_dir", { paths: [ruta] });

// The paths a send uses: the table's when it is loaded, else the contact sheet's shots.
function rutas_envio({ modelo, planos, elegidas, sumados }) {
  const uno = (l) => [...new Set(l)];
  if (modelo?.datos) {
    return rutas_de_mesa(modelo, sumados ? ["cambios"] : elegidas);
  }
  const l = planos || [];
  if (sumados) return uno(l.filter((p) => p.rescatado_usuario).map((p) => p.ruta));
  if (elegidas.includes("completa")) return uno(l.map((p) => p.ruta));
  return uno(l.filter((p) => (p.elegido && elegidas.includes("seleccionados")) || (!p.elegido && elegidas.includes("rechazados"))).map((p) => p.ruta));
}

// What runs now (the send's phase, the footage check, the settle retry, the confirming wait), kept
// in one place the handlers read before React draws again; each change draws the sheet.
function useEnCurso() {
  const [, dibujar] = useReducer((n) => n + 1, 0);
  const vivo = useRef({ fase: null, buscando: false, reintento: null, confirmando: false });
  const poner = useRef((cambio) => {
    vivo.current = { ...vivo.current, ...cambio };
    dibujar();
  }).current;
  return [vivo, poner];
}

// Whether the table's last change is still on its way to the engine, so the run the send will use
// is not known yet; the sheet is drawn again once it has arrived (`alLlegar` then runs first).
function useAsentando(modelo, cola, alLlegar) {
  const [esperando, setEsperando] = useState(() => asentando(modelo, cola));
  useEffect(() => {
    if (!esperando) return undefined;
    let vivo = true;
    esperar_asiento(modelo, cola).then(() => {
      if (!vivo) return;
      alLlegar();
      setEsperando(false);
    });
    return () => {
      vivo = false;
    };
  }, []);
  return esperando;
}

// The send and the settle retry, with what they leave for the sheet to show.
function useEnvio({ dir, modelo, cola, idioma, te, plat, destino, fps, secuencias, elegidas, planos, enviado, poner, vivo, setFaltan, setAviso }) {
  const [resultado, setResultado] = useState(null);
  const [detalles, setDetalles] = useState(null);
  const [nadaNuevo, setNadaNuevo] = useState(false);
  const [nota, setNota] = useState("");
  const [guia, setGuia] = useState(false);
  const [verFalloArmar, setVerFalloArmar] = useState(true);
  const ultimoTipo = useRef(false);

  // The footage the send uses, checked first: false when something is missing (the panel shows it).
  const revisar = async (sumados) => {
    poner({ buscando: true });
    const rutas = rutas_envio({ modelo, planos, elegidas, sumados });
    const falta = await revisar_envio(rutas, modelo?.datos?.mic, { plataforma: plat }).finally(() => poner({ buscando: false }));
    if (!falta) return true;
    setFaltan((f) => ({ ...falta, sumados, repetido: Boolean(f) }));
    sonar("error");
    return false;
  };
  // The table's last change reaches the engine first: false when it did not settle.
  const confirmar = async () => {
    if (!asentando(modelo, cola)) return true;
    poner({ confirmando: true });
    await esperar_asiento(modelo, cola);
    poner({ confirmando: false });
    if (modelo?.ui?.sinAsentar && !modelo.ui.retenido) {
      setAviso(true);
      return false;
    }
    return true;
  };
  const mandar = (sumados) => (sumados
    ? motor.engine_query("enviar", "--proyecto", dir, "--editor", destino, "--solo-sumados")
    : motor.engine_query_fallback(["enviar", "--proyecto", dir, "--editor", destino],
      ["--secuencias", secuencias.map((s) => s.id).filter((id) => elegidas.includes(id)).join(","), ...(fps ? ["--fps", String(fps)] : [])]));

  const enviar = async ({ sumados = false, forzar = false } = {}) => {
    const o = vivo.current;
    if (o.fase === "enviando" || o.buscando || o.reintento === "corriendo" || o.confirmando) return;
    if (!sumados && !elegidas.length) return;
    if (!forzar && !(await revisar(sumados))) return;
    setFaltan(null);
    if (!(await confirmar())) return;
    sonar("enviar");
    poner({ fase: "enviando" });
    setNadaNuevo(false);
    setResultado(null);
    ultimoTipo.current = sumados;
    let respuesta = null, fallo = null;
    try {
      respuesta = await mandar(sumados);
    } catch (e) {
      fallo = e;
    }
    const c = classify_send_result(respuesta, fallo, idioma, te);
    setDetalles({ sumados, ...(respuesta && "importado" in respuesta ? { xml: respuesta.xml, secuencia: respuesta.secuencia, fueron: respuesta.secuencias, script: respuesta.script } : {}) });
    setNota("");
    setNadaNuevo(c.clase === "nada");
    setResultado(c);
    if (c.clase === "pendiente" && c.espera === "menu") setGuia(true);
    poner({ fase: c.clase === "importado" ? "ok" : null });
    if (c.clase === "importado") enviado();
  };

  // Hands the table's current controls to the queue again and settles them.
  const reintentar = async () => {
    if (!modelo || !cola || vivo.current.reintento === "corriendo") return;
    poner({ reintento: "corriendo" });
    const estado = await reasentar(modelo, cola);
    if (estado) sonar("error");
    else {
      setAviso(false);
      setVerFalloArmar(false);
    }
    poner({ reintento: estado });
  };
  return { enviar, reintentar, resultado, setResultado, detalles, nadaNuevo, nota, setNota, guia, setGuia, verFalloArmar, ultimoTipo };
}

// The sent state: what went where, the time saved and the space offer.
function PanelEnviado({ te, t, dir, nombre, detalles, soloSel, reemplazo, nota, mostrarXml, irInicio, liberar }) {
  const fueron = detalles?.fueron || [];
  const ahorro = linea_ahorro(tiempo_en_mesa(dir), te);
  return (
    <div className="enviado" role="status">
      <svg className="sello" viewBox="0 0 72 72" width="72" height="72" aria-hidden="true"><circle cx="36" cy="36" r="32" /><path d="M22 37l10 10 19-21" /></svg>
      <h2>{te.enviadoPremiere}</h2>
      <p>{detalles?.sumados ? te.mandasteSumados(detalles.secuencia) : te.enviadoDonde(nombre)}</p>
      {!detalles?.sumados ? <p>{fueron.length ? te.fueron(fueron) : te.soloSeleccionados}</p> : null}
      {!detalles?.sumados && !fueron.length && !soloSel ? <p>{te.difiere}</p> : null}
      {ahorro ? <p className="ahorro" data-ahorro="" title={t.inicio.ahorroTip}>{ahorro}</p> : null}
      {reemplazo ? <p className="nota">{reemplazo}</p> : null}
      {nota ? <p className="mal" role="alert">{nota}</p> : null}
      <div className="botones">
        <button className="boton gris" onClick={mostrarXml}>{te.mostrarFinder}</button>
        <button className="boton oro" onClick={irInicio}>{te.volverInicio}</button>
      </div>
      {liberar ? <p className="oferta" data-oferta="">{liberar.texto}{liberar.boton ? <> <button className="enlace" onClick={liberar.accion}>{liberar.boton}</button></> : null}</p> : null}
    </div>
  );
}

function PanelPendientes({ te, pendientes, exportarAsi, revisarAhora }) {
  return (
    <div className="pendientes" data-panel="pendientes">
      <h2>{te.pendTitulo(pendientes)}</h2>
      <p>{te.pendCuerpo}</p>
      <div className="botones">
        <button className="boton gris" data-accion="exportar-asi" onClick={exportarAsi}>{te.pendExportar}</button>
        <button className="boton oro" autoFocus data-accion="revisar-ahora" onClick={revisarAhora}>{te.pendRevisar}</button>
      </div>
    </div>
  );
}

function PanelFaltan({ te, t, faltan, destino, buscando, enviar }) {
  const txt = texto_faltan(faltan.r, faltan.mic, destino, te, t.sinDisco);
  return (
    <div className="faltan" data-panel="faltan">
      <h2>{txt.titulo}</h2>
      <p>{txt.cuerpo}</p>
      {faltan.repetido && !buscando ? <p className="mal" role="alert">{te.disco.todavia}</p> : null}
      <div className="botones">
        <button className="boton gris" disabled={buscando} onClick={() => enviar({ sumados: faltan.sumados, forzar: true })}>{te.disco.igual}</button>
        <button className="boton oro" autoFocus disabled={buscando} data-accion="reintentar-disco" onClick={() => enviar({ sumados: faltan.sumados })}>
          {buscando ? <><span className="ruedita" />{te.disco.buscando}</> : te.disco.reintentar}</button>
      </div>
    </div>
  );
}

// The sequence rows with the names the engine gives them (the cut's run) and their lengths; while
// the table's last change is on its way, the bare view names and a spinner.
function FilasSecuencias({ te, secuencias, elegidas, setElegidas, corrida, rechazados, esperando }) {
  return (
    <div className="secuencias">
      {secuencias.map((s) => (
        <button key={s.id} role="checkbox" aria-checked={elegidas.includes(s.id)} data-secuencia={s.id} className="secuencia"
          data-esperando={esperando ? "" : undefined}
          onClick={() => setElegidas((l) => (l.includes(s.id) ? l.filter((x) => x !== s.id) : [...l, s.id]))}>
          {esperando ? <><b>{te.vistas[s.id]}</b> <span className="ruedita" aria-label={te.confirmando} /></> : (
            <>
              <b>{`${te.vistas[s.id]} ${corrida}`}</b> <span className="segundo">{duracion_hms(s.dur)}</span>
              {s.id === "rechazados" && rechazados.includes("sin_usar")
                ? <span className="segundo" data-con="sin_usar">{te.conSinUsar(`${te.sinUsar} ${corrida}`, rechazados.includes("rechazados"))}</span> : null}
            </>
          )}
        </button>
      ))}
    </div>
  );
}

function SeccionFps({ te, idioma, opciones, fps, setFps }) {
  if (!opciones.opciones.length) return null;
  return (
    <>
      <h3>{te.fpsTitulo}</h3>
      <div className="fps" role="radiogroup">
        {opciones.opciones.map((o, i) => (
          <button key={o.fps} role="radio" aria-checked={fps === o.fps} onClick={() => setFps(o.fps)}>
            {te.cuadros(etiqueta_fps(o.fps, idioma))}{i === 0 ? ` · ${te.recomendada}` : ""}<span className="segundo">{te.clips(o.n)}</span>
          </button>
        ))}
      </div>
    </>
  );
}

// The notes above the status, each only when it applies.
function notas_hoja({ te, opciones, modelo, enviadoAntes }) {
  const notas = [];
  if (opciones.mezcla) notas.push(`${te.mezcla(opciones.mezcla)}${opciones.lenta ? ` ${te.lenta}` : ""}`);
  const desconectados = (modelo?.datos?.archivos || []).filter((a) => a.estado === "falta").length;
  if (desconectados) notas.push(te.desconectados(desconectados));
  if (modelo?.ocultas?.size) notas.push(te.ocultas(letras_ocultas(modelo.ocultas)));
  if (enviadoAntes) notas.push(te.nuevaVersion);
  return notas;
}

function AlertaAsiento({ te, sinAsentar, reintento, reintentar }) {
  if (!sinAsentar) return null;
  return (
    <div className="alerta-asiento" role="alert" data-alerta={sinAsentar.texto}>
      <p>{te[sinAsentar.texto]}</p>
      {sinAsentar.boton ? (
        <button className="boton gris" data-accion="reintentar-asiento" disabled={reintento === "corriendo"} onClick={reintentar}>
          {reintento === "corriendo" ? <><span className="ruedita" />{te.reintentando}</> : te.reintentar}</button>
      ) : null}
    </div>
  );
}

function GuiaResolve({ te, nombre, guia, setGuia, resultado, script, setNota }) {
  if (!guia) return <button className="enlace" onClick={() => setGuia(true)}>{te.como}</button>;
  return (
    <div className="guia" data-guia="">
      <h3>{te.guia.titulo}</h3> <button className="enlace chico" onClick={() => setGuia(false)}>{te.ocultarGuia}</button>
      {!resultado ? <p>{te.guia.intro}</p> : null}
      <ol>{te.guia.pasos(nombre).map((p) => <li key={p}>{p}</li>)}</ol>
      {script ? <button className="enlace" onClick={() => revelar(script).catch((e) => setNota(String(e?.message ?? e)))}>{te.mostrarScript}</button> : null}
    </div>
  );
}

function Destinos({ te, destino, cambiar }) {
  return (
    <div className="destinos" role="radiogroup">
      {te.destinos.map((d) => (
        <button key={d.k} role="radio" aria-checked={destino === d.k} data-destino={d.k} disabled={d.pronto} className={`destino${destino === d.k ? " on" : ""}`}
          onClick={() => cambiar(d.k)}>
          <b>{d.nom}</b> {d.pronto ? <span className="etiqueta">{te.pronto}</span> : null}<span className="segundo">{d.sub}</span>
        </button>
      ))}
    </div>
  );
}

// The status box of the last send's outcome, its buttons held while a send runs.
function CajaEstado({ te, t, caja, clase, enviando, acciones }) {
  const texto = { abrirResolve: te.abrirResolve, mostrarXml: te.mostrarXml, armar: te.armar, reintentar: te.reintentar, informar: t.ayuda.informar };
  return (
    <div className={`estado-envio${caja.alerta ? " alerta" : ""}`} role={caja.alerta ? "alert" : "status"} data-caja={clase}>
      {caja.titulo ? <h3>{caja.titulo}</h3> : null}
      <p>{caja.texto}</p>
      <div className="botones">{caja.botones.map((k) => (
        <button key={k} className={`boton ${k === "armar" ? "oro" : "gris"}`} disabled={enviando} onClick={acciones[k]}>{texto[k]}</button>
      ))}</div>
    </div>
  );
}

// The main button: the phase that holds it, else the send with its count and destination.
function BotonEnviar({ te, idioma, vivo, esperando, quieto, elegidas, cuantas, destino, enviar }) {
  const { buscando, confirmando, fase } = vivo;
  const rueda = (texto) => <><span className="ruedita" />{texto}</>;
  const texto = buscando ? rueda(te.disco.buscando) : confirmando || esperando ? rueda(te.confirmando) : fase === "enviando" ? rueda(te.enviando)
    : <>{te.enviar(cuantas, destino)} <kbd>{key_label("⌘↩", idioma)}</kbd></>;
  return <button className="boton oro" data-accion="enviar" disabled={quieto || esperando || buscando || !elegidas.length} onClick={() => enviar()}>{texto}</button>;
}

export function ExportSheet({ dir, estado, modelo, cola, t, idioma, ultimo, yaEnviado, reenviar, enviado, volver, irInicio, informar, armar, liberar }) {
  const te = t.mesa.exportar;
  const plat = plataforma();
  const [destino, setDestino] = useState(() => leer_destino());
  const opciones = opciones_fps(modelo?.datos?.archivos);
  const [fps, setFps] = useState(() => opciones.opciones[0]?.fps || 0);
  const secuencias = modelo?.datos ? secuencias_de_mesa(modelo) : [{ id: "seleccionados", dur: estado.duracion_s || 0 }];
  // What the chosen views become in the XML: "Rechazados" may carry "Sin usar" along, or only it.
  const rechazados = modelo?.datos ? rechazados_enviados(modelo) : ["rechazados"];
  const enviadas = (ids) => ids.flatMap((id) => (id === "rechazados" ? rechazados : [id]));
  const [elegidas, setElegidas] = useState(() => secuencias.filter((s) => s.id !== "cambios").map((s) => s.id));
  const [conector, setConector] = useState(true);
  const [faltan, setFaltan] = useState(null); // {r, mic, sumados, repetido}
  const [informe, setInforme] = useState(false);
  const [planos, setPlanos] = useState(null);
  const [aviso, setAviso] = useState(() => Boolean(modelo?.ui?.sinAsentar));
  const [pendientes, setPendientes] = useState(() => (modelo ? pendientes_al_abrir(modelo.datos) : null));
  const [vivo, poner] = useEnCurso();
  const esperando = useAsentando(modelo, cola, () => {
    if (modelo?.ui?.sinAsentar) setAviso(true);
  });
  const nombre = estado.nombre || dir.split("/").filter(Boolean).pop();
  // The number the engine puts after each sequence's name: its cut's run.
  const corrida = String(Number.isInteger(estado.corrida) && estado.corrida > 0 ? estado.corrida : 1).padStart(2, "0");
  const dest = te.destinos.find((d) => d.k === destino);
  const sinEnviar = estado.rescates_sin_enviar || 0;
  const enviadoAntes = yaEnviado || reenviar;
  const envio = useEnvio({ dir, modelo, cola, idioma, te, plat, destino, fps, secuencias, elegidas, planos, enviado, poner, vivo, setFaltan, setAviso });
  const { enviar, resultado, nota, setNota, detalles } = envio;

  useEffect(() => {
    motor.connector_installed().then(setConector);
    motor.engine_query("hoja", "--proyecto", dir).then((r) => setPlanos(r?.planos || []), () => setPlanos([]));
  }, [dir]);

  const caja = send_status_box(resultado, conector, te);
  useEffect(() => {
    if (caja?.alerta && caja.texto) sonar("error");
  }, [caja?.texto]);
  useEffect(() => {
    if (nota) sonar("error");
  }, [nota]);

  const mensaje = (e) => (e instanceof motor.EngineEventError ? motor.engine_error_of(e).mensaje?.[idioma] : String(e?.message ?? e));
  const mostrarXml = async () => {
    setNota("");
    try {
      const xml = detalles?.xml || (await motor.engine_query("enviar", "--proyecto", dir, "--editor", "otro"))?.xml;
      await revelar(xml);
    } catch (e) {
      setNota(mensaje(e));
    }
  };
  const abrirResolve = async () => {
    setNota("");
    try {
      await motor.engine_query("abrir-resolve");
    } catch (e) {
      setNota(mensaje(e));
    }
  };
  const cambiarDestino = (k) => {
    if (vivo.current.fase === "enviando") return;
    setDestino(k);
    guardar_destino(k);
    envio.setResultado(null);
    envio.setGuia(false);
  };
  const revisarAhora = () => {
    modelo?.verDiscursos(true);
    volver();
  };
  useTeclasHoja({ enviar, faltan, setFaltan, fase: vivo.current.fase, volver, informe, pendientes, revisarAhora });

  const { fase, reintento } = vivo.current;
  const reemplazo = resultado?.reemplazado ? (destino === "resolve" ? te.reemplazoResolve : te.reemplazo)(resultado.reemplazado) : null;
  const enviando = fase === "enviando";
  const sinAsentar = alerta_sin_asentar({ aviso, retenido: Boolean(modelo?.ui?.retenido), falloArmar: envio.verFalloArmar && fallo_armar(ultimo), reintento });
  const quieto = enviando || reintento === "corriendo" || vivo.current.confirmando;
  const soloSel = elegidas.length === 1 && elegidas[0] === "seleccionados";

  let panel;
  if (fase === "ok") {
    panel = <PanelEnviado te={te} t={t} dir={dir} nombre={nombre} detalles={detalles} soloSel={soloSel} reemplazo={reemplazo} nota={nota}
      mostrarXml={mostrarXml} irInicio={irInicio} liberar={liberar} />;
  } else if (pendientes) {
    panel = <PanelPendientes te={te} pendientes={pendientes} exportarAsi={() => setPendientes(null)} revisarAhora={revisarAhora} />;
  } else if (faltan) {
    panel = <PanelFaltan te={te} t={t} faltan={faltan} destino={dest.nom} buscando={vivo.current.buscando} enviar={enviar} />;
  } else {
    panel = (
      <>
        <h2>{te.titulo}</h2>
        <h3>{te.programa}</h3>
        <Destinos te={te} destino={destino} cambiar={cambiarDestino} />
        <h3>{te.secuencias}</h3>
        <FilasSecuencias te={te} secuencias={secuencias} elegidas={elegidas} setElegidas={setElegidas} corrida={corrida} rechazados={rechazados} esperando={esperando} />
        <SeccionFps te={te} idioma={idioma} opciones={opciones} fps={fps} setFps={setFps} />
        {notas_hoja({ te, opciones, modelo, enviadoAntes }).map((n) => <p key={n} className="nota">{n}</p>)}
        <AlertaAsiento te={te} sinAsentar={sinAsentar} reintento={reintento} reintentar={envio.reintentar} />
        {caja ? (
          <CajaEstado te={te} t={t} caja={caja} clase={resultado.clase} enviando={enviando} acciones={{
            abrirResolve, mostrarXml, armar, reintentar: () => enviar({ sumados: envio.ultimoTipo.current }), informar: () => informar(caja.informe) }} />
        ) : <p className="linea-estado" data-linea="">{linea_estado({ nadaNuevo: envio.nadaNuevo, sinEnviar, destino, conector }, te)}</p>}
        {destino === "resolve" ? <GuiaResolve te={te} nombre={nombre} guia={envio.guia} setGuia={envio.setGuia} resultado={resultado} script={detalles?.script} setNota={setNota} /> : null}
        {reemplazo ? <p className="nota">{reemplazo}</p> : null}
        {nota ? <p className="mal" role="alert">{nota}</p> : null}
        {resultado?.clase === "pendiente" && !soloSel ? <p className="nota">{te.difiere}</p> : null}
        <button className="enlace chico" data-accion="ver-informe" onClick={() => setInforme(true)}>{t.informe.enExportar}</button>
        <footer className="pie-hoja">
          {enviadoAntes && sinEnviar > 0 ? <button className="boton gris" disabled={quieto} data-accion="sumados" onClick={() => enviar({ sumados: true })}>{te.soloSumaste(sinEnviar)}</button> : null}
          <button className="boton gris" disabled={enviando} onClick={volver}>{te.cancelar}</button>
          <BotonEnviar te={te} idioma={idioma} vivo={vivo.current} esperando={esperando} quieto={quieto} elegidas={elegidas} cuantas={enviadas(elegidas).length}
            destino={dest.nom} enviar={enviar} />
        </footer>
      </>
    );
  }

  return (
    <div className="mesa con-hoja">
      <div id="hoja" className="ver" onClick={(e) => e.target === e.currentTarget && !enviando && volver()}>
        <div className="caja" data-fase={fase || ""}>{panel}</div>
      </div>
      {informe ? <TrustReportViewer dir={dir} idioma={idioma} t={t} cerrar={() => setInforme(false)} /> : null}
    </div>
  );
}

// The sheet's keys: the primary modifier with Enter reviews the speeches, checks the footage again
// or sends; Escape, unless a send runs, closes the missing-files panel, else the sheet.
function useTeclasHoja(actual) {
  const refs = useRef(actual);
  refs.current = actual;
  useEffect(() => {
    const tecla = (e) => {
      const r = refs.current;
      if (r.informe) return;
      if (e.key === "Escape") {
        e.preventDefault();
        if (r.fase === "enviando") return;
        if (r.faltan) r.setFaltan(null);
        else r.volver();
      } else if (e.key === "Enter" && modificador_primario(e)) {
        e.preventDefault();
        if (r.pendientes && !r.faltan) r.revisarAhora();
        else r.enviar(r.faltan ? { sumados: r.faltan.sumados } : {});
      }
    };
    window.addEventListener("keydown", tecla);
    return () => window.removeEventListener("keydown", tecla);
  }, []);
}

// After a send Premiere imported: the one-time seal mark, the sent lists, the space offer and the notice.
export function al_enviar({ dir, prefs, guardar, ofrecer, t, almacen = globalThis.localStorage }) {
  const p = prefs();
  const enviados = p.enviados || [], reenviar = p.reenviar || [];
  if (!enviados.includes(dir) && !reenviar.includes(dir)) {
    try {
      const sello = JSON.parse(almacen.getItem("ruvo.sello") || "{}") || {};
      almacen.setItem("ruvo.sello", JSON.stringify({ ...sello, [dir]: "pendiente" }));
    } catch {
      // the seal is only shown once anyway
    }
  }
  guardar({ ...p, enviados: [...enviados.filter((x) => x !== dir), dir], reenviar: reenviar.filter((x) => x !== dir) });
  ofrecer?.(dir);
  invoke("plugin:notification|notify", { options: { title: t.notifEnviado.titulo, body: dir.split("/").filter(Boolean).pop() } }).catch(() => {});
  sonar("listo");
}
