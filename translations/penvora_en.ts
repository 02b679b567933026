<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>MainWindow</name>
    <message>
        <location filename="../app/MainWindow.ui" line="+6"/>
        <source>Marlowen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location line="+29"/>
        <location line="+86"/>
        <location line="+28"/>
        <source>background-color: rgb(210, 210, 210);</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location line="-105"/>
        <source>粗细</source>
        <translation>Width</translation>
    </message>
    <message>
        <location line="+25"/>
        <source>颜色</source>
        <translation>Ink</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>QLabel{background-color:black;}</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location line="+14"/>
        <source>0/0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location line="+5"/>
        <source>上一个标签</source>
        <translation>Previous mark</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&lt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location line="+4"/>
        <source>下一个标签</source>
        <translation>Next mark</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location line="+4"/>
        <source>清空所有标签</source>
        <translation>Remove all marks</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>C</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location line="+9"/>
        <source>保存编辑</source>
        <translation>Save/Edit</translation>
    </message>
    <message>
        <location line="+18"/>
        <source>语言</source>
        <translation>Signer</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>中</source>
        <translation>CN</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>简体中文</source>
        <translation>简体中文</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <location line="+20"/>
        <source>打开模板</source>
        <translation>Open form</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>上一页</source>
        <translation>Previous</translation>
    </message>
    <message>
        <location line="+5"/>
        <location line="+10"/>
        <source>0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location line="-5"/>
        <source>/</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location line="+10"/>
        <source>下一页</source>
        <translation>Next</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>开始签名</source>
        <translation>Sign</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>STQuickMenuPage</name>
    <message>
        <location filename="../app/STQuickMenuPage.ui" line="+9"/>
        <source>打开PDF文件</source>
        <translation>Open PDF file</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>从模板打开</source>
        <translation>Open the form</translation>
    </message>
</context>
<context>
    <name>SettingWindow</name>
    <message>
        <location filename="../config/SettingWindow.ui" line="+7"/>
        <source>软件设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>签名设置</source>
        <translation>Signing</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>标签大小</source>
        <translation>Mark size</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>宽</source>
        <translation>Width</translation>
    </message>
    <message>
        <location line="+12"/>
        <location line="+15"/>
        <source>像素</source>
        <translation>pixels</translation>
    </message>
    <message>
        <location line="-11"/>
        <source>高</source>
        <translation>Height</translation>
    </message>
    <message>
        <location line="+15"/>
        <source>默认类型</source>
        <translation>Default kind</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>仅签名</source>
        <translation>Signature only</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>仅指纹</source>
        <translation>Fingerprint only</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>签名&amp;&amp;指纹</source>
        <translation>Signature &amp;&amp; fingerprint</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>页面设置</source>
        <translation>Pages</translation>
    </message>
    <message>
        <location line="+3"/>
        <location line="+1"/>
        <source>编辑页面跟随用户签名页面滑动</source>
        <translation>Follow the signer's page while signing</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>其它设置</source>
        <translation>Other</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>播放签名提示音</source>
        <translation>Play a prompt sound when signing starts</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>指纹图像质量(30-99)</source>
        <translation>Fingerprint quality (30-99)</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>默认60</source>
        <translation>Default 60</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>PDF模板文件</source>
        <translation>PDF form file</translation>
    </message>
    <message>
        <location line="+7"/>
        <location line="+11"/>
        <source>设置</source>
        <translation>Choose</translation>
    </message>
    <message>
        <location line="-7"/>
        <source>默认保存目录</source>
        <translation>Default save folder</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>保存</source>
        <translation>Save</translation>
    </message>
</context>
<context>
    <name>TemplateEditDlg</name>
    <message>
        <location filename="../config/TemplateEditDlg.ui" line="+14"/>
        <source>编辑模板</source>
        <translation>Edit templates</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <location line="+16"/>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>模板列表</source>
        <translation>Templates</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>模板详情</source>
        <translation>Template details</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>删除模板</source>
        <translation>Delete template</translation>
    </message>
</context>
<context>
    <name>TemplateSaveDlg</name>
    <message>
        <location filename="../config/TemplateSaveDlg.ui" line="+14"/>
        <source>保存签名区模板</source>
        <translation>Save mark template</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <location line="+16"/>
        <source>指定模板名称</source>
        <translation>Template name</translation>
    </message>
    <message>
        <location line="+23"/>
        <source>模板详情</source>
        <translation>Template details</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>共0项</source>
        <translation>0 marks</translation>
    </message>
</context>
</TS>
